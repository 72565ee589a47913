// The injection points through the module's Command, on the sample printer: which points are
// handled, what each writes under its conditions, the counters of SHOWPAGE, and the whole PJL
// header through the strict checker.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ddk/oem_interfaces.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "support/bytes.h"
#include "support/pjl_checker.h"
#include "unit/frame/frame_fixture.h"

namespace qv::testing {
namespace {

constexpr DWORD kSampleJob = 12;  // the sample printer's queued job

class Dispatcher : public FrameTest {
 protected:
  void SetUp() override {
    Enable();
    pdev_ = Record();
    ASSERT_NE(pdev_, nullptr);
    dm_ = pdev_->pDM;
    pdev_->dwJobId = kSampleJob;
  }

  // Command at the point; the bytes it wrote through the service interface and the device.
  struct Answer {
    HRESULT hr;
    DWORD result;
    std::string written;
  };
  Answer At(DWORD index) {
    core_.services.spooled.clear();
    device_.usage.clear();
    DWORD result = 0xFFFF;
    const HRESULT hr = core_.plugin->Command(&device_.devobj, index, nullptr, 0, &result);
    return {hr, result, core_.services.spooled + device_.usage};
  }

  void WatermarkPage(DWORD number, DWORD count) {
    dm_->wmEnabled = 1;
    pdev_->iSpoolDatatype = 1;
    pdev_->sPageKind = 1;
    pdev_->dwPageNumber = number;
    pdev_->dwDocPageCount = count;
    pdev_->lPageWidth = 4960;
    pdev_->lPageHeight = 7016;
  }

  OEMPDev* pdev_ = nullptr;
  OEMDevMode* dm_ = nullptr;
};

TEST_F(Dispatcher, SevenPointsAreHandledAndEveryOtherIsLeftToTheCoreDriver) {
  for (DWORD index : {PSINJECT_BEGINSTREAM, PSINJECT_PSADOBE, PSINJECT_BEGINSETUP, PSINJECT_ENDSETUP,
                      PSINJECT_BEGINPAGESETUP, PSINJECT_ENDPAGESETUP, PSINJECT_SHOWPAGE}) {
    const Answer a = At(index);
    EXPECT_EQ(a.hr, S_OK) << index;
    EXPECT_EQ(a.result, 0u) << index;
  }
  for (DWORD index : {PSINJECT_PAGESATEND, PSINJECT_COMMENTS, PSINJECT_BEGINPROLOG, PSINJECT_TRAILER,
                      PSINJECT_EOF, DWORD{999}}) {
    const Answer a = At(index);
    EXPECT_EQ(a.hr, S_FALSE) << index;
    EXPECT_EQ(a.result, 50u) << index;
    EXPECT_EQ(a.written, "") << index;
  }
}

TEST_F(Dispatcher, ADeviceWithoutStateWritesNothing) {
  DWORD result = 0;
  EXPECT_EQ(core_.plugin->Command(&other_.devobj, PSINJECT_BEGINSTREAM, nullptr, 0, &result), S_FALSE);
  EXPECT_EQ(result, 50u);
  EXPECT_EQ(core_.services.spooled, "");
}

TEST_F(Dispatcher, TheJobHeaderIsStrictPjlEvenWithAHostileDocumentName) {
  core_.services.features["QVJobAccounting"] = "QVJOBACCT_JOBACNT";
  pdev_->iJobAccountingMode = 1;
  const std::u16string hostile = u"Q\"4\n@PJL SET HOLD=OFF\n) \\";
  std::memset(pdev_->wszDocName, 0, sizeof pdev_->wszDocName);
  std::memcpy(pdev_->wszDocName, hostile.data(), hostile.size() * sizeof(WCHAR));
  const Answer a = At(PSINJECT_BEGINSTREAM);
  ASSERT_EQ(a.hr, S_OK);
  EXPECT_TRUE(IsStrictPjlJob(a.written)) << a.written;
  EXPECT_EQ(a.written.find("@PJL SET HOLD=OFF\n@PJL SET HOLD=OFF"), std::string::npos);
  EXPECT_NE(a.written.find("@PJL JOB NAME=\""), std::string::npos);
}

TEST_F(Dispatcher, WithoutAccountingTheHeaderHasNoJobNameCodeSetOrAttributes) {
  pdev_->iJobAccountingMode = 0;
  pdev_->iPJLEncoding = 1;
  const Answer a = At(PSINJECT_BEGINSTREAM);
  EXPECT_EQ(a.written.rfind("\x1b%-12345X", 0), 0u);
  for (const char* absent : {"@PJL JOB NAME", "STRINGCODESET", "JOBATTR", "TIMESTAMP"}) {
    EXPECT_EQ(a.written.find(absent), std::string::npos) << absent;
  }
  EXPECT_TRUE(IsStrictPjlJob(a.written)) << a.written;
}

TEST_F(Dispatcher, OutputMode2KeepsOnlyThePresetAndTheMediaType) {
  // The sample printer's user has a stored preset and a user-defined media, so both writers
  // have something to write, and the printer staples, so the staple orientation has too.
  const std::u16string userKey = u"Software\\Quenvalle\\{6F1C2A9E-4B7D-4E21-9A35-0C8D5E7F1B42}";
  machine_->SetRegistryString(qv::machine::Hive::CurrentUser, userKey + u"\\BCM\\Office", u"PJLLocation",
                              u"C:\\Presets\\office.pjl");
  const std::string preset = "@PJL SET QTY=2\n@PJL SET OUTBIN=UPPER\n";
  machine_->WriteTextFile(u"C:\\Presets\\office.pjl", preset);
  const std::u16string name = u"Office";
  std::memset(dm_->presetName, 0, sizeof dm_->presetName);
  std::memcpy(dm_->presetName, name.data(), name.size() * sizeof(WCHAR));
  machine_->SetRegistryValue(qv::machine::Hive::CurrentUser, userKey + u"\\QVBIDIInfo", u"UserDefinedMedia",
                             REG_MULTI_SZ, qv::machine::EncodeMultiString({u"Thick"}));
  device_.publicDM.dmMediaType = 257;  // "Thick"
  core_.services.features["StapleLocation"] = "None";
  const std::string media =
      "<</DeferredMediaSelection true>> setpagedevice\r\n<</ManualFeed false /MediaType (Thick)>> setpagedevice\r\n";

  dm_->outputMode = 2;
  EXPECT_BYTES(preset, At(PSINJECT_BEGINSTREAM).written);
  EXPECT_BYTES(media, At(PSINJECT_BEGINSETUP).written);

  // Any other mode writes the whole header with the preset last, and the staple orientation.
  dm_->outputMode = 0;
  const std::string stream = At(PSINJECT_BEGINSTREAM).written;
  EXPECT_EQ(stream.rfind("\x1b%-12345X", 0), 0u);
  ASSERT_GT(stream.size(), preset.size());
  EXPECT_BYTES(preset, stream.substr(stream.size() - preset.size()));
  const std::string setup = At(PSINJECT_BEGINSETUP).written;
  EXPECT_EQ(setup.rfind(media, 0), 0u) << setup;
  EXPECT_NE(setup.find("StapleDetails"), std::string::npos) << setup;
}

TEST_F(Dispatcher, SeparatorPagesOfTheSpoolPath) {
  dm_->spoolPath = 3;
  dm_->separatorPage = 0;
  EXPECT_NE(At(PSINJECT_BEGINSTREAM).written.find("@PJL SET SEPARATORPAGE=OFF\n"), std::string::npos);
  dm_->separatorPage = 1;
  EXPECT_NE(At(PSINJECT_BEGINSTREAM).written.find("@PJL SET SEPARATORPAGE=ON\n"), std::string::npos);
  dm_->pagesPerSheet = 3;  // four pages per sheet
  dm_->booklet = 0;
  dm_->pageBorders = 0;
  const std::string end = At(PSINJECT_ENDSETUP).written;
  EXPECT_NE(end.find("/framenup F d\r\n"), std::string::npos);
  EXPECT_NE(end.find("/sepnup 10 def \r\n"), std::string::npos);
  EXPECT_EQ(At(PSINJECT_ENDPAGESETUP).written, "/sepnup 12 def \r\n");
  dm_->spoolPath = 0;
  EXPECT_EQ(At(PSINJECT_ENDPAGESETUP).written, "");
}

TEST_F(Dispatcher, NoSeparatorPagesOnAFilePort) {
  machine_->AddPort({.name = u"FILE:"});
  machine_->AddPrinter({.name = u"File printer", .port = u"FILE:", .driver = u"Any driver"});
  ASSERT_TRUE(device_.OpenPrinter(u"File printer"));
  dm_->spoolPath = 3;
  dm_->separatorPage = 1;
  dm_->pagesPerSheet = 3;  // four pages per sheet
  dm_->booklet = 0;
  EXPECT_EQ(At(PSINJECT_BEGINSTREAM).written.find("SEPARATORPAGE"), std::string::npos);
  EXPECT_EQ(At(PSINJECT_ENDSETUP).written.find("/sepnup"), std::string::npos);
  EXPECT_EQ(At(PSINJECT_ENDPAGESETUP).written, "");
}

TEST_F(Dispatcher, PsAdobeIsHandledAlsoWhenNoHeaderIsWritten) {
  dm_->jobStorageMode = 0;
  const Answer a = At(PSINJECT_PSADOBE);
  EXPECT_EQ(a.hr, S_OK);
  EXPECT_EQ(a.written, "");
}

TEST_F(Dispatcher, ShowPageCountsEveryPageAndWatermarkedPagesApartAndClearsThePageRecord) {
  dm_->wmEnabled = 1;
  WatermarkPage(1, 2);
  pdev_->dwPageRec24 = 7;
  const DWORD shown = pdev_->dwShowPageCount, marked = pdev_->dwPageCount;
  At(PSINJECT_SHOWPAGE);
  EXPECT_EQ(pdev_->dwShowPageCount, shown + 1);
  EXPECT_EQ(pdev_->dwPageCount, marked + 1);
  EXPECT_EQ(pdev_->dwPageNumber, 0u);
  EXPECT_EQ(pdev_->sPageKind, 0);
  EXPECT_EQ(pdev_->dwDocPageCount, 0u);
  EXPECT_EQ(pdev_->dwPageRec24, 7u);  // kept
  // No page record now: not a watermark page.
  const Answer plain = At(PSINJECT_SHOWPAGE);
  EXPECT_EQ(plain.written, "");
  EXPECT_EQ(pdev_->dwShowPageCount, shown + 2);
  EXPECT_EQ(pdev_->dwPageCount, marked + 1);
}

TEST_F(Dispatcher, AWatermarkedPageGetsItsProceduresAndItsInvocation) {
  WatermarkPage(1, 1);
  const Answer begin = At(PSINJECT_BEGINPAGESETUP);
  EXPECT_EQ(begin.hr, S_OK);
  EXPECT_FALSE(begin.written.empty());
  const Answer show = At(PSINJECT_SHOWPAGE);
  EXPECT_FALSE(show.written.empty());
  dm_->outputMode = 2;
  WatermarkPage(1, 1);
  EXPECT_EQ(At(PSINJECT_BEGINPAGESETUP).written, "");
}

TEST_F(Dispatcher, CapturedJobsAskThePageDeviceForOneCopy) {
  pdev_->bCaptureToFile = TRUE;
  const std::string end = At(PSINJECT_ENDSETUP).written;
  EXPECT_EQ(end.rfind("featurebegin{\r\n%%BeginNonPPDFeature: NumCopies 1\r\n", 0), 0u) << end;
  EXPECT_NE(end.find("}featurecleanup\r\n"), std::string::npos);
}

}  // namespace
}  // namespace qv::testing
