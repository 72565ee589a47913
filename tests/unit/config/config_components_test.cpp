#include <gtest/gtest.h>

#include <memory>

#include "config/block.h"
#include "config/job_info.h"
#include "config/components.h"
#include "config/dmc_config.h"
#include "config/ini_helper.h"
#include "config/print_processor.h"
#include "config/secure_print.h"
#include "config/ui_string.h"
#include "config/usage_values.h"
#include "config_fixture.h"
#include "platform/kernel/module.h"
#include "platform/machine/db.h"
#include "platform/registry/registry.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace {

using qv::config::FreeBlock;
using qv::testing::ConfigTest;
using qv::testing::InstallModule;
using qv::testing::kDriverDir;
using qv::testing::kPrinter;

std::u16string Driver(std::u16string_view name) { return std::u16string(kDriverDir) + std::u16string(name); }

TEST_F(ConfigTest, ComponentPathsComeFromTheDriversDependentFiles) {
  WCHAR* path = nullptr;
  ASSERT_TRUE(qv::config::GetComponentPath(printer_, &path, u"qvcst130.dll"));
  EXPECT_EQ(std::u16string(path), Driver(u"QVCST130.DLL"));
  FreeBlock(path);
  EXPECT_FALSE(qv::config::GetComponentPath(printer_, &path, u"QVCUR130.DLL"));
  EXPECT_EQ(path, nullptr);

  AddPrinter(u"Folders", {u"C:\\A\\B\\notes.txt", u"C:\\A\\B\\x.dll", u"C:\\C\\y.dll"});
  ASSERT_TRUE(qv::config::GetComponentPath(Open(u"Folders"), &path, nullptr));
  EXPECT_EQ(std::u16string(path), u"C:\\A\\B");
  FreeBlock(path);
  EXPECT_FALSE(qv::config::GetComponentPath(nullptr, &path, nullptr));
}

TEST_F(ConfigTest, DependentFilesAreFoundWithoutRegardToCase) {
  WCHAR name[] = u"qvserial";
  EXPECT_TRUE(qv::config::IsDriverDependentFile(printer_, name));
  EXPECT_EQ(std::u16string(name), u"QVSERIAL");
  WCHAR other[] = u"QVCUR130";
  EXPECT_FALSE(qv::config::IsDriverDependentFile(printer_, other));
  EXPECT_FALSE(qv::config::IsDriverDependentFile(nullptr, other));
}

TEST_F(ConfigTest, ComponentNamesComeFromTheIniFileWithTheirDefaults) {
  qv::config::CTarvelIniHelper reader;
  ASSERT_TRUE(qv::config::FindDriverIni(reader, printer_));
  EXPECT_EQ(qv::text::ToUpper(reader.iniPath), qv::text::ToUpper(Driver(u"qvdriver.ini")));
  struct Case {
    const char16_t* key;
    const char16_t* defaultName;
    bool fromIni;
    const char16_t* name;
  };
  for (const Case& c : {Case{u"Component_F_B", u"QVCPP130.DLL", true, u"qvcpp200.dll"},
                        Case{u"Component_F_C", u"QVCSR130.DLL", false, u"QVCSR130.DLL"},  // 29 characters: cut
                        Case{u"Component_F_E", u"QVCEV130.DLL", true, u"QVCEV130.DLL"},   // missing: the default
                        Case{u"Component_R_D", u"QVCST130.DLL", true, u"QVCST130.DLL"}}) {  // empty: the default
    WCHAR name[qv::config::kComponentNameUnits] = u"?";
    EXPECT_EQ(qv::config::GetComponentFile(reader, name, c.defaultName, c.key), c.fromIni) << qv::text::ToUtf8(c.key);
    EXPECT_EQ(std::u16string(name), c.name) << qv::text::ToUtf8(c.key);
  }
  WCHAR name[qv::config::kComponentNameUnits] = {};
  std::u16string tooLong(31, u'D');
  EXPECT_FALSE(qv::config::GetComponentFile(reader, name, tooLong.c_str(), u"Component_F_B"));
  qv::config::CTarvelIniHelper none;
  EXPECT_FALSE(qv::config::GetComponentFile(none, name, u"QVCPP130.DLL", u"Component_F_B"));
  AddPrinter(u"No INI", {u"QVPS5.DLL"});
  EXPECT_FALSE(qv::config::FindDriverIni(none, Open(u"No INI")));
}

// A key present but empty names no file: the built-in names stay in force, so the resource
// component is still QVCST130.DLL (not the driver's first dependent file) and the print
// processor keeps its name.
TEST_F(ConfigTest, EmptyIniValuesLeaveTheBuiltInNames) {
  machine_->WriteTextFile(Driver(u"qvdriver.ini"), "[ComponentFiles]\r\nComponent_R_B=\r\nComponent_F_B=\r\n");
  EXPECT_EQ(qv::config::ComponentFileName(printer_, qv::config::kResourceComponentKey,
                                          qv::config::kResourceComponentDefault),
            u"QVCST130.DLL");
  WCHAR processor[256] = u"QVCPP130.DLL";
  EXPECT_EQ(qv::config::ClassifyPrintProcessor(printer_, processor), qv::config::kMakerPrintProcessor);
  EXPECT_EQ(std::u16string(processor), u"QVCPP130.DLL");
  {
    qv::config::CQVRenderCommon common;
    qv::config::LoadResourceComponent(common, printer_);
    ASSERT_NE(common.resourceComponent, nullptr);
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(common.resourceComponent, path, MAX_PATH);
    EXPECT_EQ(qv::text::ToUpper(std::u16string(path)), qv::text::ToUpper(Driver(u"QVCST130.DLL")));
  }
}

TEST_F(ConfigTest, TheResourceComponentIsLoadedOnceAndFreedWithItsObject) {
  {
    qv::config::CQVRenderCommon common;
    qv::config::LoadResourceComponent(common, printer_);
    ASSERT_NE(common.resourceComponent, nullptr);
    EXPECT_TRUE(common.resourceComponentLoadedHere);
    HMODULE first = common.resourceComponent;
    qv::config::LoadResourceComponent(common, printer_);
    EXPECT_EQ(common.resourceComponent, first);
    WCHAR text[256];
    machine_->SetUiLanguage(1033);
    qv::config::ForgetUiLanguage();
    EXPECT_EQ(qv::config::LoadUiString(common.resourceComponent, 174, text), 8);
    EXPECT_EQ(std::u16string(text), u"Untitled");
  }
  EXPECT_EQ(GetModuleHandleW(Driver(u"QVCST130.DLL").c_str()), nullptr);
}

class UiStringTest : public ConfigTest {
 protected:
  std::u16string Load(const char* built, LANGID uiLanguage, UINT id = 174) {
    machine_->SetUiLanguage(uiLanguage);
    qv::config::ForgetUiLanguage();
    std::u16string path = std::u16string(u"C:\\Res\\") + qv::text::FromUtf8(std::to_string(modules_.size())) + u".dll";
    InstallModule(*machine_, built, path);
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    modules_.push_back(module);
    WCHAR text[256] = u"x";
    int length = qv::config::LoadUiString(module, id, text);
    EXPECT_EQ(static_cast<std::size_t>(length), qv::text::Length(text));
    return text;
  }
  void TearDown() override {
    for (HMODULE m : modules_) FreeLibrary(m);
    qv::config::ForgetUiLanguage();
    ConfigTest::TearDown();
  }
  std::vector<HMODULE> modules_;
};

TEST_F(UiStringTest, FallsBackToTheSamePrimaryLanguageThenToEnglish) {
  EXPECT_EQ(Load(QV_RESOURCE_DE_MODULE, 2055), u"Unbenannt");  // Swiss German uses German
  EXPECT_EQ(Load(QV_RESOURCE_MODULE, 1036), u"Untitled");      // French: English
  EXPECT_EQ(Load(QV_RESOURCE_DE_MODULE, 1036), u"");           // French, German only: nothing
  EXPECT_EQ(Load(QV_RESOURCE_MODULE, 1031), u"Unbenannt");
  EXPECT_EQ(Load(QV_RESOURCE_MODULE, 1033, 175), u"");  // an empty entry
}

TEST_F(UiStringTest, TheFallbackLanguageIsKeptForTheProcess) {
  EXPECT_EQ(Load(QV_RESOURCE_DE_MODULE, 2055), u"Unbenannt");
  // Not asked again: the kept language is still German.
  machine_->SetUiLanguage(1033);
  HMODULE module = modules_.back();
  WCHAR text[256];
  EXPECT_EQ(qv::config::LoadUiString(module, 174, text), 9);
}

TEST_F(ConfigTest, TheDuplexItemIsReadAsText) {
  WCHAR* text = reinterpret_cast<WCHAR*>(1);
  EXPECT_FALSE(qv::config::ReadDuplexItem(printer_, &text));
  EXPECT_EQ(text, nullptr);
  machine_->SetPrinterData(kPrinter, u"DMCDriverData\\Printing\\DevModeItems", u"Duplex", REG_SZ,
                           qv::machine::EncodeString(u"TRUE"));
  ASSERT_TRUE(qv::config::ReadDuplexItem(printer_, &text));
  EXPECT_EQ(std::u16string(text), u"TRUE");
  FreeBlock(text);
  // Stored without terminator, the text is still terminated.
  machine_->SetPrinterData(kPrinter, u"DMCDriverData\\Printing\\DevModeItems", u"Duplex", REG_BINARY,
                           std::vector<BYTE>{'F', 0, 'A', 0});
  ASSERT_TRUE(qv::config::ReadDuplexItem(printer_, &text));
  EXPECT_EQ(std::u16string(text), u"FA");
  FreeBlock(text);
  qv::config::CQVDMCConfig config;  // derives from the common object and releases nothing it lacks
}

class SecurePrintTest : public ConfigTest {
 protected:
  DWORD AddJob(std::u16string parameters) {
    return machine_->AddJob({.printer = kPrinter, .parameters = std::move(parameters)});
  }
  std::u16string Parameters(DWORD id) {
    JOB_INFO_2W* job = nullptr;
    EXPECT_TRUE(qv::config::GetJobInfo2(printer_, id, &job, nullptr));
    std::u16string text(qv::text::View(job->pParameters));
    FreeBlock(job);
    return text;
  }
};

TEST_F(SecurePrintTest, TheLibraryIsLoadedFromTheDriverFolder) {
  qv::config::SecurePrintSession session;
  EXPECT_FALSE(qv::config::LoadEncryptionLibrary(session));
  InstallModule(*machine_, QV_SECURE_PRINT_MODULE, Driver(u"QVSPW130.DLL"));
  ASSERT_TRUE(qv::config::LoadEncryptionLibrary(session));
  ASSERT_NE(session.encryptFileAndPrint, nullptr);
  EXPECT_EQ(session.encryptFileAndPrint(printer_, u"C:\\capture.prn", u"secret"), 1);
  qv::config::ReleaseSession(session);
  EXPECT_EQ(session.library, nullptr);
  EXPECT_EQ(session.encryptFileAndPrint, nullptr);
}

TEST_F(SecurePrintTest, TheJobTextIsTakenFromTheParameters) {
  struct Case {
    const char16_t* parameters;
    bool taken;
    const char16_t* jobText;
    const char16_t* after;
  };
  for (const Case& c : {Case{u"/p=1234 /j=Quarterly figures", true, u"Quarterly figures", u"/p=1234 /j="},
                        Case{u"/j=secret /p=1234", true, u"secret /p=1234", u""},
                        Case{u"/p=1234", false, u"", u"/p=1234"}}) {
    qv::config::SecurePrintSession session;
    session.jobId = AddJob(c.parameters);
    EXPECT_EQ(qv::config::TakeJobText(session, printer_), c.taken) << qv::text::ToUtf8(c.parameters);
    EXPECT_EQ(session.jobText, c.jobText);
    EXPECT_EQ(Parameters(session.jobId), c.after);
  }
  // Taken once per job: a second call reads nothing.
  qv::config::SecurePrintSession session;
  session.jobId = AddJob(u"/j=first");
  ASSERT_TRUE(qv::config::TakeJobText(session, printer_));
  session.jobId = 999;
  EXPECT_TRUE(qv::config::TakeJobText(session, printer_));
  EXPECT_EQ(session.jobText, u"first");
  EXPECT_FALSE(qv::config::TakeJobText(session, nullptr));
}

// A record that cannot be written back leaves the text readable in the queue: nothing is taken,
// and a later call tries again.
TEST_F(SecurePrintTest, AJobRecordThatCannotBeWrittenBackGivesNoText) {
  qv::config::SecurePrintSession session;
  session.jobId = AddJob(u"/p=1234 /j=secret");
  machine_->Database().Exec(
      "CREATE TRIGGER refuse_job_update BEFORE UPDATE ON jobs BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(qv::config::TakeJobText(session, printer_));
  EXPECT_EQ(session.jobText, u"");
  EXPECT_EQ(Parameters(session.jobId), u"/p=1234 /j=secret");
  machine_->Database().Exec("DROP TRIGGER refuse_job_update");
  EXPECT_TRUE(qv::config::TakeJobText(session, printer_));
  EXPECT_EQ(session.jobText, u"secret");
  EXPECT_EQ(Parameters(session.jobId), u"/p=1234 /j=");
}

TEST_F(ConfigTest, UsageValuesNameTheModelAndTheSerialNumber) {
  EXPECT_EQ(std::u16string(qv::config::GetUsageModel(printer_).Wide()), u"");
  machine_->SetPrinterData(kPrinter, u"DsSpooler", u"driverName", REG_SZ, qv::machine::EncodeString(u"QV Driver"));
  EXPECT_EQ(std::u16string(qv::config::GetUsageModel(printer_).Wide()), u"QV Driver");
  machine_->SetPrinterData(kPrinter, u"PrinterDriverData", u"Model", REG_SZ, qv::machine::EncodeString(u"QV 4500"));
  EXPECT_EQ(std::u16string(qv::config::GetUsageModel(printer_).Wide()), u"QV 4500");
  EXPECT_EQ(std::u16string(qv::config::GetUsageModel(nullptr).Wide()), u"");

  EXPECT_EQ(std::u16string(qv::config::GetUsageSerialNumber(printer_, u"QVSERIAL.DLL_ReadDeviceSerial").Wide()),
            u"SN-IP_10.0.0.5-0");
  machine_->SetPrinterData(kPrinter, u"PrinterDriverData", u"QVEWSIPAddress", REG_SZ,
                           qv::machine::EncodeString(u"10.1.2.3,0"));
  EXPECT_EQ(std::u16string(qv::config::GetUsageSerialNumber(printer_, u"QVSERIAL.DLL_ReadDeviceSerial").Wide()),
            u"SN-10.1.2.3-1");
  for (const char16_t* named : {u"QVSERIAL.DLL", u"QVSERIAL.DLL_NoSuchExport", u"MISSING.DLL_ReadDeviceSerial"})
    EXPECT_EQ(std::u16string(qv::config::GetUsageSerialNumber(printer_, named).Wide()), u"") << qv::text::ToUtf8(named);
}

TEST(UsageAppNameTest, IsTheDevmodesProgramPath) {
  auto dm = std::make_unique<OEMDevMode>();
  std::u16string path = u"C:\\Program Files\\Office\\WINWORD.EXE";
  path.copy(dm->appPath, path.size());
  EXPECT_EQ(std::u16string(qv::config::GetUsageAppName(*dm).Wide()), path);
  std::fill(std::begin(dm->appPath), std::end(dm->appPath), u'A');  // no terminator inside the field
  EXPECT_EQ(qv::config::GetUsageAppName(*dm).WideText().size(), std::size(dm->appPath));
}

}  // namespace
