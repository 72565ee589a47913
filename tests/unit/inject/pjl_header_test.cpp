// The PJL job header, line by line: exact bytes, the strict PJL checker on every line, and
// hostile names (quote, line feed, "@PJL", ")", "\") that must stay inside their value.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/environment.h"
#include "device_state/oem_pdev.h"
#include "inject/accounting.h"
#include "inject/pjl_header.h"
#include "platform/kernel/profile.h"
#include "platform/registry/registry.h"
#include "platform/machine/machine.h"
#include "platform/spooler/spooler.h"
#include "support/bytes.h"
#include "support/fake_core_driver.h"
#include "support/pjl_checker.h"
#include "support/temp_machine.h"

std::string PjlTextProblem(const std::uint8_t* data, std::size_t size);

namespace {

using qv::machine::Hive;
using qv::testing::AreStrictPjlLines;
using qv::testing::BytesEqual;

constexpr const char16_t* kPrinter = u"QV Printer 4500";
constexpr const char16_t* kDriver = u"QV Printer 4500 Driver";
constexpr std::u16string_view kDriverDir = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
// A name that tries every way out of a quoted value.
constexpr const char16_t* kHostile = u"x\"\n@PJL ENTER LANGUAGE=PCL)\\";

enum Encoding : DWORD { kInvalid = 0, kUtf8 = 1, k7bit = 2, k8bit = 3, kUtf8Subset = 4 };

void InstallModule(qv::machine::Machine& machine, const char* builtPath, std::u16string_view windowsPath) {
  std::ifstream in(builtPath, std::ios::binary);
  ASSERT_TRUE(in) << builtPath;
  const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  machine.WriteFile(windowsPath, bytes);
}

// A machine with one printer whose driver is the PostScript core driver (version 1.0.0.1) with
// the comment component (6.1.7600.16385) and the resource component, a job on it submitted on
// 5 March 2012 at 09:07:03 UTC, and a device of that printer with its device state.
class PjlHeaderTest : public qv::testing::MachineTest {
 protected:
  void SetUp() override {
    qv::device::Environment::Instance().Reset();
    const std::u16string dir(kDriverDir);
    InstallModule(*machine_, QV_PJL_SERIAL_MODULE, dir + u"PSCRIPT5.DLL");
    InstallModule(*machine_, QV_PJL_RESOURCE_MODULE, dir + u"QVCSR130.DLL");
    InstallModule(*machine_, QV_PJL_RESOURCE_MODULE, dir + u"QVCST130.DLL");
    machine_->AddDriver({.name = kDriver, .driverPath = u"PSCRIPT5.DLL",
                         .dependentFiles = {u"QVCSR130.DLL", u"QVCST130.DLL"}});
    machine_->AddPrinter({.name = kPrinter, .port = u"IP_10.0.0.5", .driver = kDriver});
    machine_->SetRegistryString(Hive::LocalMachine, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"ProductName",
                                u"Windows 10 Pro");
    jobId_ = AddJob({});
    ASSERT_TRUE(device_.OpenPrinter(kPrinter));

    pdev_ = std::make_unique<OEMPDev>();
    pdev_->pOEMHelp = &driver_;
    pdev_->iPJLEncoding = kUtf8;
    pdev_->dwJobId = jobId_;
    devmode_ = std::make_unique<OEMDevMode>(*device_.Private());
    pdev_->pDM = devmode_.get();
    device_.devobj.pdevOEM = pdev_.get();
  }
  void TearDown() override { qv::device::Environment::Instance().Reset(); }

  DWORD AddJob(qv::machine::Job job) {
    job.printer = kPrinter;
    if (job.submitted.empty()) job.submitted = "2012-03-05 09:07:03.000";
    return machine_->AddJob(job);
  }
  DEVOBJ* Dev() { return &device_.devobj; }

  qv::testing::FakeDriverPS driver_;
  qv::testing::FakeDevice device_;
  std::unique_ptr<OEMPDev> pdev_;
  std::unique_ptr<OEMDevMode> devmode_;
  DWORD jobId_ = 0;
};

void SetText(WCHAR* field, size_t units, std::u16string_view text) {
  std::fill(field, field + units, u'\0');
  text.substr(0, units - 1).copy(field, units - 1);
}
template <size_t N>
void SetText(WCHAR (&field)[N], std::u16string_view text) {
  SetText(field, N, text);
}

TEST_F(PjlHeaderTest, TheUelIsEscapeAndTheExitCommandWithoutLineEnd) {
  qv::inject::WriteUEL(Dev(), &driver_);
  EXPECT_BYTES("\x1b%-12345X", driver_.spooled);
  EXPECT_EQ(driver_.spoolWrites, 1);
}

TEST_F(PjlHeaderTest, JobNameLineFiltersTheDocumentNameForTheEncoding) {
  struct Case {
    DWORD encoding;
    const char16_t* document;
    std::string_view line;
    std::u16string_view kept;  // what the device state holds afterwards
  };
  const Case cases[] = {
      {kUtf8, u"\"\"\"", "@PJL JOB NAME=\"Unknown\"\n", u"Unknown"},
      {kUtf8, u"a\"b", "@PJL JOB NAME=\"a~b\"\n", u"a~b"},
      {k8bit, u"\u00dcber", "@PJL JOB NAME=\"\xc3\x9c" "ber\"\n", u"\u00dcber"},
      {k7bit, u"\u00dcber", "@PJL JOB NAME=\"~ber\"\n", u"~ber"},
      {kUtf8, u"Q1/Q2", "@PJL JOB NAME=\"Q1~Q2\"\n", u"Q1~Q2"},
      {kUtf8Subset, u"\u00dc\u2028", "@PJL JOB NAME=\"Unknown\"\n", u"Unknown"},
      {kUtf8, u"", "@PJL JOB NAME=\"\"\n", u""},
      {kUtf8, kHostile, "@PJL JOB NAME=\"x~~@PJL ENTER LANGUAGE=PCL)\\\"\n", u"x~~@PJL ENTER LANGUAGE=PCL)\\"},
      {kInvalid, kHostile, "@PJL JOB NAME=\"x~~@PJL ENTER LANGUAGE=PCL)\\\"\n", u"x~~@PJL ENTER LANGUAGE=PCL)\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qv::testing::Escape(c.line));
    pdev_->iPJLEncoding = c.encoding;
    SetText(pdev_->wszDocName, c.document);
    qv::inject::Fragment<1000> line;
    ASSERT_EQ(qv::inject::FormatJobNameLine(pdev_.get(), line), 1);
    EXPECT_BYTES(c.line, line.view());
    EXPECT_TRUE(AreStrictPjlLines(line.view()));
    EXPECT_EQ(std::u16string_view(pdev_->wszDocName), c.kept);
  }
  qv::inject::Fragment<1000> none;
  EXPECT_EQ(qv::inject::FormatJobNameLine(nullptr, none), 0);
}

TEST_F(PjlHeaderTest, ALineThatDoesNotFitIsLeftOutWhole) {
  qv::inject::Fragment<1000> line;
  line.Append(std::string(900, 'x'));
  SetText(pdev_->wszDocName, std::u16string(200, u'd'));
  EXPECT_EQ(qv::inject::FormatJobNameLine(pdev_.get(), line), 0);
  EXPECT_EQ(line.size(), 900u);
}

TEST_F(PjlHeaderTest, StringCodeSetLine) {
  qv::inject::Fragment<1000> line;
  qv::inject::FormatStringCodeSet(line);
  EXPECT_BYTES("@PJL SET STRINGCODESET=UTF8\n", line.view());
  EXPECT_TRUE(AreStrictPjlLines(line.view()));
}

TEST_F(PjlHeaderTest, UserNameIsFilteredAndAnEmptiedNameGetsTheLocalizedDefault) {
  struct Case {
    DWORD encoding;
    const char16_t* name;
    bool withPrinter;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {kUtf8, u"alice", true, "alice"},
      {kUtf8, kHostile, true, "x~~@PJL ENTER LANGUAGE=PCL)\\"},
      {k8bit, u"J\u00fcrgen", true, "J\xc3\xbcrgen"},
      {k7bit, u"J\u00fcrgen", true, "J~rgen"},
      {k7bit, u"\u65e5\u672c", true, "Untitled"},  // emptied: string 174 of the resource component
      {k7bit, u"\u65e5\u672c", false, ""},         // no printer, no default
      {kUtf8, nullptr, true, std::nullopt},
  };
  for (const Case& c : cases) {
    pdev_->iPJLEncoding = c.encoding;
    EXPECT_EQ(qv::inject::FormatPJLUserName(&driver_, pdev_.get(), c.name, c.withPrinter ? Dev()->hPrinter : nullptr),
              c.expected);
  }
  EXPECT_EQ(qv::inject::FormatPJLUserName(&driver_, nullptr, u"alice", nullptr), std::nullopt);

  // The remembered network user name takes the place of the given one, filtered the same way.
  ASSERT_TRUE(WritePrivateProfileStringW(u"NWUSERNAME", u"NWUSERNAME", u"net\"user", u"qvmnwun.ini"));
  pdev_->iPJLEncoding = kUtf8;
  EXPECT_EQ(qv::inject::FormatPJLUserName(&driver_, pdev_.get(), u"alice", nullptr), "net~user");
}

TEST_F(PjlHeaderTest, WithoutTheResourceComponentTheDefaultUserNameIsUntitled) {
  machine_->RemoveFile(std::u16string(kDriverDir) + u"QVCST130.DLL");
  pdev_->iPJLEncoding = k7bit;
  EXPECT_EQ(qv::inject::FormatPJLUserName(&driver_, pdev_.get(), u"\u65e5", Dev()->hPrinter), "UNTITLED");
}

// A device-mode user name that the filter empties is one default name (here the resource
// component's "Untitled") in the comment line and in every accounting line that names the user.
TEST_F(PjlHeaderTest, AnEmptiedUserNameIsOneDefaultNameInTheCommentAndTheAccounting) {
  SetText(devmode_->userName, u"\"\"\"");
  SetText(devmode_->userDomain, u"QVCORP");
  qv::inject::WriteDriverComments(Dev(), &driver_, devmode_.get());
  EXPECT_NE(driver_.spooled.find("@PJL COMMENT \"Username: Untitled; "), std::string::npos) << driver_.spooled;
  pdev_->iJobAccountingMode = qv::inject::kAccountingGroupName;
  qv::inject::Fragment<1000> text;
  ASSERT_TRUE(qv::inject::FormatAccountingAttributes(&driver_, pdev_.get(), Dev(), devmode_.get(), text));
  const std::string lines(text.view());
  EXPECT_NE(lines.find("@PJL SET JOBATTR=\"JobAcct1=Untitled\"\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("@PJL SET JOBATTR=\"JobAcct8=Untitled\"\n"), std::string::npos) << lines;
}

TEST_F(PjlHeaderTest, DeviceInfoWritesTheSubmissionTimeAsAsciiHex) {
  qv::inject::Fragment<1000> line;
  ASSERT_EQ(qv::inject::FormatDeviceInfo(pdev_.get(), Dev(), line), 1);
  EXPECT_BYTES("@PJL DMINFO ASCIIHEX=\"0400040101020D10100115" "3230313230333035303930373033" "\"\n", line.view());
  EXPECT_TRUE(AreStrictPjlLines(line.view()));

  qv::inject::Fragment<1000> none;
  pdev_->dwJobId = jobId_ + 100;
  EXPECT_EQ(qv::inject::FormatDeviceInfo(pdev_.get(), Dev(), none), 0);
  pdev_->dwJobId = jobId_;
  DEVOBJ noPrinter = *Dev();
  noPrinter.hPrinter = nullptr;
  EXPECT_EQ(qv::inject::FormatDeviceInfo(pdev_.get(), &noPrinter, none), 0);
  EXPECT_TRUE(none.empty());
}

TEST_F(PjlHeaderTest, FeaturePredicatesCompareTheOptionWithoutCase) {
  EXPECT_FALSE(qv::inject::IsDeviceInfoEnabled(Dev()));
  EXPECT_FALSE(qv::inject::IsJobNameOverride(Dev()));
  driver_.features["QVBornOnDate"] = "qvbod";
  driver_.features["QVJobByJobOverride"] = "jbjo";
  EXPECT_TRUE(qv::inject::IsDeviceInfoEnabled(Dev()));
  EXPECT_TRUE(qv::inject::IsJobNameOverride(Dev()));
  driver_.features["QVBornOnDate"] = "None";
  driver_.features["QVJobByJobOverride"] = "JBJO2";
  EXPECT_FALSE(qv::inject::IsDeviceInfoEnabled(Dev()));
  EXPECT_FALSE(qv::inject::IsJobNameOverride(Dev()));
}

TEST_F(PjlHeaderTest, JobNameOverrideWritesUserAndJobNameUnlessStorageTakesThem) {
  struct Case {
    DWORD retentionInstalled, jobRetentionInstalled, jobStorageMode;
    std::string_view bytes;
  };
  const Case cases[] = {
      {0, 0, 0, "@PJL SET USERNAME=\"bob~~@PJL\"\n@PJL SET JOBNAME=\"x~~@PJL ENTER LANGUAGE=PCL)\\\"\n"},
      {1, 0, 0, "@PJL SET USERNAME=\"bob~~@PJL\"\n@PJL SET JOBNAME=\"x~~@PJL ENTER LANGUAGE=PCL)\\\"\n"},
      {0, 1, 1, "@PJL SET USERNAME=\"bob~~@PJL\"\n"},  // job storage names the job itself
      {1, 1, 1, ""},                                   // storage active: no user-name line, nothing
      {2, 0, 0, ""},
  };
  pdev_->dwJobId = AddJob({.userName = u"bob\"\n@PJL"});
  SetText(pdev_->wszDocName, kHostile);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bytes));
    devmode_->retentionInstalled = c.retentionInstalled;
    devmode_->jobRetentionInstalled = c.jobRetentionInstalled;
    devmode_->jobStorageMode = c.jobStorageMode;
    qv::testing::FakeDriverPS helper;
    qv::inject::WriteJobNameOverride(&helper, Dev(), devmode_.get());
    EXPECT_BYTES(c.bytes, helper.spooled);
    EXPECT_EQ(helper.spoolWrites, c.bytes.empty() ? 0 : 1);
    EXPECT_TRUE(AreStrictPjlLines(helper.spooled));
  }
  EXPECT_TRUE(driver_.spooled.empty());  // the given interface writes, not the device state's
}

TEST_F(PjlHeaderTest, UserNameLineFallsBackToTheDeviceStatesName) {
  devmode_->retentionInstalled = 0;
  SetText(pdev_->wszJobUserName, u"carol\"\n");
  pdev_->dwJobId = jobId_ + 100;  // no job record
  qv::inject::Fragment<1000> line;
  ASSERT_EQ(qv::inject::FormatUserNameLine(&driver_, pdev_.get(), Dev(), devmode_.get(), line), 1);
  EXPECT_BYTES("@PJL SET USERNAME=\"carol~~\"\n", line.view());
  EXPECT_TRUE(AreStrictPjlLines(line.view()));
  EXPECT_EQ(qv::inject::FormatUserNameLine(&driver_, pdev_.get(), Dev(), nullptr, line), 0);
}

TEST_F(PjlHeaderTest, DriverCommentsNamePrinterDriverSystemUserDocumentAndDate) {
  SetText(devmode_->userName, u"");
  qv::inject::WriteDriverComments(Dev(), &driver_, devmode_.get());
  EXPECT_BYTES(
      "@PJL COMMENT \"QV Printer 4500 (6.1.7600.16385); Windows 10 Pro 10.0.19045.1; PScript 1.0.0.1\"\n"
      "@PJL COMMENT \"Username: alice; App Filename: Document; 3-5-2012\"\n",
      driver_.spooled);
  EXPECT_EQ(driver_.spoolWrites, 1);
  EXPECT_TRUE(AreStrictPjlLines(driver_.spooled));
}

TEST_F(PjlHeaderTest, DriverCommentsFilterNamesUseLocalTimeAndCutTheDocumentName) {
  // UTC+1: 23:30 UTC on 5 March is 6 March locally.
  qv::machine::TimeZone zone;
  zone.bias = -60;
  machine_->SetTimeZone(zone);
  const std::u16string document = std::u16string(74, u'd') + u"\u00e9tude";  // the cut falls inside "é"
  pdev_->dwJobId = AddJob({.document = document, .submitted = "2012-03-05 23:30:00.000"});
  SetText(devmode_->userName, kHostile);
  machine_->SetRegistryString(Hive::LocalMachine, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"ProductName",
                              u"Windows \"10\"\n@PJL");
  qv::inject::WriteDriverComments(Dev(), &driver_, devmode_.get());
  EXPECT_BYTES(
      "@PJL COMMENT \"QV Printer 4500 (6.1.7600.16385); Windows ~10~~@PJL 10.0.19045.1; PScript 1.0.0.1\"\n"
      "@PJL COMMENT \"Username: x~~@PJL ENTER LANGUAGE=PCL)\\; App Filename: " + std::string(74, 'd') +
          "; 3-6-2012\"\n",
      driver_.spooled);
  EXPECT_TRUE(AreStrictPjlLines(driver_.spooled));
}

TEST_F(PjlHeaderTest, DriverCommentsAreLeftOutWhenAFactIsMissingOrTheDocumentNameIsUnsafe) {
  const auto writes = [&] {
    driver_.spoolWrites = 0;
    qv::inject::WriteDriverComments(Dev(), &driver_, devmode_.get());
    return driver_.spoolWrites;
  };
  ASSERT_EQ(writes(), 1);
  // A document name the encoding cannot carry: a quote, or a slash in UTF8.
  pdev_->dwJobId = AddJob({.document = u"a\"b"});
  EXPECT_EQ(writes(), 0);
  pdev_->dwJobId = AddJob({.document = u"a/b"});
  EXPECT_EQ(writes(), 0);
  pdev_->iPJLEncoding = k8bit;
  EXPECT_EQ(writes(), 1);
  pdev_->iPJLEncoding = kUtf8;
  pdev_->dwJobId = jobId_ + 100;  // no job record
  EXPECT_EQ(writes(), 0);
  pdev_->dwJobId = jobId_;
  const std::u16string_view currentVersion = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  machine_->SetRegistryString(Hive::LocalMachine, currentVersion, u"ProductName", std::u16string(200, u'W'));
  EXPECT_EQ(writes(), 0);  // longer than the 128 units read
  machine_->SetRegistryString(Hive::LocalMachine, currentVersion, u"ProductName", u"Windows 10 Pro");
  ASSERT_EQ(writes(), 1);
  machine_->RemoveFile(std::u16string(kDriverDir) + u"QVCSR130.DLL");
  EXPECT_EQ(writes(), 0);
}

TEST_F(PjlHeaderTest, SimpleSettingLines) {
  pdev_->bMultiPageJob = 1;
  qv::inject::WriteMultiPage(Dev());
  pdev_->bMultiPageJob = 0;
  qv::inject::WriteMultiPage(Dev());
  qv::inject::WriteManualDuplex(Dev());
  EXPECT_BYTES("@PJL SET MULTIPAGE=TRUE\n@PJL SET MULTIPAGE=FALSE\n@PJL SET MANUALDUPLEX=ON\n", driver_.spooled);
  EXPECT_EQ(driver_.spoolWrites, 3);
  EXPECT_TRUE(AreStrictPjlLines(driver_.spooled));
}

TEST_F(PjlHeaderTest, ColorPlanesOnlyForGrayscaleOnAColourDevice) {
  struct Case {
    DWORD colorMode, grayscale;
    std::string_view bytes;
  };
  const Case cases[] = {
      {2, 1, "@PJL SET PLANESINUSE=1\n@PJL SET GRAYSCALE=COMPOSITE\n"},
      {2, 0, ""},
      {1, 1, ""},
  };
  for (const Case& c : cases) {
    qv::testing::FakeDriverPS helper;
    devmode_->colorMode = c.colorMode;
    devmode_->grayscale = c.grayscale;
    qv::inject::WriteColorPlanes(Dev(), &helper, devmode_.get());
    EXPECT_BYTES(c.bytes, helper.spooled);
    EXPECT_EQ(helper.spoolWrites, c.bytes.empty() ? 0 : 1);
    EXPECT_TRUE(AreStrictPjlLines(helper.spooled));
  }
}

TEST_F(PjlHeaderTest, MediaWidthSensorTurnsOnAboveLetterWidth) {
  struct Case {
    std::optional<std::string> option;
    short width;
    std::string_view bytes;
  };
  const Case cases[] = {
      {"True", 2159, "@PJL MEDIAWIDTHSENSOR=OFF\n"},
      {"True", 2160, "@PJL MEDIAWIDTHSENSOR=ON\n"},
      {"TRUE", 4200, "@PJL MEDIAWIDTHSENSOR=ON\n"},
      {"False", 4200, "@PJL MEDIAWIDTHSENSOR=OFF\n"},
      {"True", -5000, "@PJL MEDIAWIDTHSENSOR=OFF\n"},
      {std::nullopt, 4200, ""},
  };
  for (const Case& c : cases) {
    driver_.spooled.clear();
    driver_.features.erase("QVMediaWidthSensor");
    if (c.option) driver_.features["QVMediaWidthSensor"] = *c.option;
    device_.publicDM.dmPaperWidth = c.width;
    qv::inject::WriteMediaWidthSensor(Dev());
    EXPECT_BYTES(c.bytes, driver_.spooled);
    EXPECT_TRUE(AreStrictPjlLines(driver_.spooled));
  }
}

TEST_F(PjlHeaderTest, PresetPjlIsSentAsStoredInOneWrite) {
  machine_->SetPrinterData(kPrinter, u"QVPresetRoot", u"QVRestrictedUserGuid", REG_SZ,
                           qv::machine::EncodeString(u"{G}"));
  machine_->SetRegistryString(Hive::CurrentUser, u"Software\\Quenvalle\\{G}\\BCM\\Office", u"PJLLocation",
                              u"C:\\Presets\\office.pjl");
  const std::string stored = "@PJL SET QTY=2\n@PJL SET OUTBIN=UPPER\n";
  machine_->WriteTextFile(u"C:\\Presets\\office.pjl", stored);
  SetText(devmode_->presetName, u"Office");
  qv::inject::WritePresetPJL(Dev(), devmode_.get());
  EXPECT_BYTES(stored, driver_.spooled);
  EXPECT_EQ(driver_.spoolWrites, 1);

  SetText(devmode_->presetName, u"Missing");
  qv::inject::WritePresetPJL(Dev(), devmode_.get());
  EXPECT_EQ(driver_.spoolWrites, 1);
}

TEST(PjlUsageCrc, IsCrc16Arc) {
  EXPECT_EQ(qv::inject::Crc16Arc("abc", 3), 0x9738);
  EXPECT_EQ(qv::inject::Crc16Arc("123456789", 9), 0xBB3D);
  EXPECT_EQ(qv::inject::Crc16Arc("", 0), 0);
}

class PjlUsageTest : public PjlHeaderTest {
 protected:
  void SetUp() override {
    PjlHeaderTest::SetUp();
    // A plain job: no processor features, one page per sheet, duplex on both device modes.
    devmode_->printProcessorType = 0;
    devmode_->booklet = 0;
    devmode_->pagesPerSheet = 1;
    devmode_->duplex = 1;
    device_.publicDM.dmDuplex = 1;
    SetText(devmode_->storeUserName, u"abc");
    std::memset(devmode_->appFileName, 0, sizeof devmode_->appFileName);
    std::memcpy(devmode_->appFileName, "123456789", 9);
    pdev_->dwJobId = AddJob({.machineName = u"\\\\123456789\\share"});
  }
  std::optional<std::string> Usage(const WCHAR* option) {
    return qv::inject::FormatUsage(&driver_, pdev_.get(), devmode_.get(), &device_.publicDM, Dev()->hPrinter, option);
  }
};

TEST_F(PjlUsageTest, LogonNameModeHashesTheStoredUserAndMachineModeTheJobsMachine) {
  struct Case {
    const char16_t* option;
    std::optional<std::string> line;
  };
  const std::u16string tooLong(90, u'O');
  const Case cases[] = {
      {u"LNNAME_ACME", "@PJL USAGE = ACME,9738,bb3d,00,,02,01\r\n"},
      {u"LNNAME_ACME_X", "@PJL USAGE = ACME,9738,bb3d,00,,02,01\r\n"},
      {u"LNNAME", "@PJL USAGE = LNNAME,9738,bb3d,00,,02,01\r\n"},
      {u"Standard", "@PJL USAGE = Standard,bb3d,bb3d,00,,02,01\r\n"},
      // Outside text from the printer description keeps only what a PJL token may hold.
      {u"LNNAME_AC\"ME\r\n@PJL SET X=1", "@PJL USAGE = ACMEPJLSETX1,9738,bb3d,00,,02,01\r\n"},
      {u"Std,1)\\ \u00e9", "@PJL USAGE = Std1,bb3d,bb3d,00,,02,01\r\n"},
      {tooLong.c_str(), std::nullopt},  // does not fit: not sent at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qv::testing::Escape(c.line.value_or("none")));
    const std::optional<std::string> line = Usage(c.option);
    ASSERT_EQ(line.has_value(), c.line.has_value());
    if (!line) continue;
    EXPECT_BYTES(*c.line, *line);
    EXPECT_TRUE(AreStrictPjlLines(*line));
    EXPECT_LE(line->size(), 119u);
  }
}

TEST_F(PjlUsageTest, EmptyNamesHashToFfffAndAMissingJobLeavesTheUserFieldEmpty) {
  SetText(devmode_->storeUserName, u"");
  std::memset(devmode_->appFileName, 0, sizeof devmode_->appFileName);
  EXPECT_EQ(Usage(u"LNNAME_A"), "@PJL USAGE = A,ffff,ffff,00,,02,01\r\n");
  pdev_->dwJobId += 100;
  EXPECT_EQ(Usage(u"M"), "@PJL USAGE = M,,ffff,00,,02,01\r\n");
  // The application name is summed in upper case.
  std::memcpy(devmode_->appFileName, "abc", 3);
  const std::optional<std::string> lower = Usage(u"M");
  std::memcpy(devmode_->appFileName, "ABC", 3);
  EXPECT_EQ(lower, Usage(u"M"));
  EXPECT_EQ(qv::inject::FormatUsage(&driver_, pdev_.get(), devmode_.get(), &device_.publicDM, nullptr, u"M"),
            std::nullopt);
}

TEST_F(PjlUsageTest, FlagsSystemPortAndInstallationFields) {
  struct Case {
    DWORD processor, booklet, printOnPaper, scale, pagesPerSheet, poster;
    short publicDuplex;
    const char* flags;
  };
  const Case cases[] = {
      {1, 0, 1, 100, 1, 0, 1, "01"},  {1, 0, 0, 90, 1, 0, 1, "01"},  {0, 0, 0, 100, 3, 0, 1, "02"},
      {3, 0, 0, 100, 3, 0, 1, "00"},  {1, 0, 0, 100, 1, 1, 1, "04"}, {0, 0, 0, 100, 1, 0, 2, "08"},
      {0, 2, 1, 90, 3, 0, 2, "10"},   {3, 2, 0, 100, 1, 0, 2, "00"}, {1, 0, 1, 100, 3, 1, 2, "0f"},
  };
  for (const Case& c : cases) {
    devmode_->printProcessorType = c.processor;
    devmode_->booklet = c.booklet;
    devmode_->printOnPaper = c.printOnPaper;
    devmode_->scalePercent = c.scale;
    devmode_->pagesPerSheet = c.pagesPerSheet;
    pdev_->bPosterPrinting = c.poster;
    device_.publicDM.dmDuplex = c.publicDuplex;
    EXPECT_EQ(Usage(u"M"), "@PJL USAGE = M,bb3d,bb3d," + std::string(c.flags) + ",,02,01\r\n") << c.flags;
  }

  devmode_->printProcessorType = 0;
  devmode_->pagesPerSheet = 1;
  device_.publicDM.dmDuplex = 1;
  machine_->SetOsVersion({.major = 5, .minor = 1, .build = 2600});
  qv::device::Environment::Instance().Reset();
  machine_->AddPort({.name = u"FILE:"});
  machine_->AddPrinter({.name = u"File printer", .port = u"FILE:", .driver = kDriver});
  machine_->CreateRegistryKey(Hive::LocalMachine,
                              std::u16string(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kDriver);
  ASSERT_TRUE(device_.OpenPrinter(u"File printer"));
  pdev_->dwJobId = machine_->AddJob({.printer = u"File printer", .machineName = u"\\\\123456789"});
  const std::optional<std::string> line = Usage(u"M");
  ASSERT_TRUE(line);
  EXPECT_BYTES("@PJL USAGE = M,bb3d,bb3d,00,20,04,02\r\n", *line);
}

TEST(PjlTextFuzzSeeds, EverySeedKeepsEveryValueInsideItsQuotes) {
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QV_PJL_TEXT_SEED_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> seed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(PjlTextProblem(seed.data(), seed.size()), "") << entry.path().filename();
    ++seeds;
  }
  EXPECT_GT(seeds, 0);
}

}  // namespace
