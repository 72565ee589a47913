// The page-device fragments: exact bytes per case, one write per fragment, and every fragment
// run in Ghostscript (which keeps the request keys it does not know, so the plain operators do).
#include "inject/page_device.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "page_device_fixture.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "support/bytes.h"
#include "support/temp_machine.h"

namespace {

using namespace qv::inject;
using qv::testing::PageDeviceTest;
using qv::testing::RunsCleanly;
using Features = std::map<std::string, std::string>;

constexpr std::string_view kStaplePortrait =
    "currentpagedevice /MediaProcessing known {<</MediaProcessingDetails << /Type 8 /ImageOrientation 0>> >> "
    "setpagedevice}{<< /StapleDetails<< /Type 8 /Portrait true>> >> setpagedevice} ifelse\r\n";
constexpr std::string_view kStapleLandscape =
    "currentpagedevice /MediaProcessing known {<</MediaProcessingDetails << /Type 8 /ImageOrientation 1>> >> "
    "setpagedevice}{<< /StapleDetails<< /Type 8 /Portrait false>> >> setpagedevice} ifelse\r\n";

TEST_F(PageDeviceTest, StapleOrientationFollowsTheSheetNotThePage) {
  struct Case {
    const char* option;  // null: feature unknown
    SHORT orientation;
    DWORD ppsCode;
    std::string_view bytes;
  } cases[] = {
      {"None", DMORIENT_PORTRAIT, 1, kStaplePortrait},
      {"Center", DMORIENT_PORTRAIT, 1, ""},
      {nullptr, DMORIENT_PORTRAIT, 1, ""},
      {"1left", DMORIENT_LANDSCAPE, 1, kStapleLandscape},
      {"2parallel", DMORIENT_PORTRAIT, 2, kStapleLandscape},     // 2-up turns the sheet
      {"2PARALLEL", DMORIENT_LANDSCAPE, 4, kStaplePortrait},     // 6-up, keyword of another case
      {"3topRV7070", DMORIENT_LANDSCAPE, 3, kStapleLandscape},   // 4-up does not turn
      {"1parallel", 0, 2, kStaplePortrait},                      // neither orientation: portrait
  };
  for (const auto& c : cases) {
    Reset();
    if (c.option) driver.features["StapleLocation"] = c.option;
    pub.dmOrientation = c.orientation;
    dm.pagesPerSheet = c.ppsCode;
    WriteStapleOrientation(obj(), &dm);
    EXPECT_BYTES(c.bytes, driver.spooled) << (c.option ? c.option : "(unknown)");
    EXPECT_EQ(driver.spoolWrites, c.bytes.empty() ? 0 : 1);
  }
  EXPECT_TRUE(RunsCleanly("", kStaplePortrait));
  EXPECT_TRUE(RunsCleanly("", kStapleLandscape));
  // A device that knows MediaProcessing takes the first branch.
  EXPECT_TRUE(RunsCleanly("<</MediaProcessing 1>> setpagedevice", kStapleLandscape));
}

TEST_F(PageDeviceTest, ScaleAndCustomSizeLines) {
  dm.scalePercent = 100;
  WriteScaleValue(obj(), &dm);
  EXPECT_EQ(driver.spoolWrites, 0);
  dm.scalePercent = 150;
  WriteScaleValue(obj(), &dm);
  EXPECT_BYTES("/qvicdscalevalue 150 def\r\n", driver.spooled);
  // A percentage out of range is read as no scaling.
  for (DWORD percent : {0u, 1001u, 0xFFFFFFFFu}) {
    driver.spoolWrites = 0;
    dm.scalePercent = percent;
    WriteScaleValue(obj(), &dm);
    EXPECT_EQ(driver.spoolWrites, 0) << percent;
  }

  // Rounded up from a tenth digit of 4: 210045 um is 595.40 pt, 210010 um 595.30 pt.
  const struct {
    DWORD micrometres;
    int points;
  } sizes[] = {{210000, 595}, {215900, 612}, {210045, 596}, {210010, 595}, {297000, 842}, {0, 0}};
  for (const auto& s : sizes) EXPECT_EQ(CustomSizePoints(s.micrometres), s.points) << s.micrometres;

  Reset();
  dm.customWidth = 210000;
  dm.customHeight = 297000;
  WriteCustomPageSize(obj(), &dm);  // feature unknown
  driver.features["QVPSAutoScaling"] = "QVFitToPage";
  WriteCustomPageSize(obj(), &dm);
  EXPECT_EQ(driver.spoolWrites, 0);
  driver.features["QVPSAutoScaling"] = "qvcustompapersize";
  WriteCustomPageSize(obj(), &dm);
  const std::string_view size = "/qvcustomwidth 595 def\r\n /qvcustomheight 842 def\r\n";
  EXPECT_BYTES(size, driver.spooled);
  EXPECT_TRUE(RunsCleanly("", std::string("/qvicdscalevalue 150 def\r\n") + std::string(size) +
                                  "qvcustomwidth 595 ne {wrong-width} if qvcustomheight 842 ne {wrong-height} if"));
}

TEST_F(PageDeviceTest, ImageShiftDoublesTheAmountsAndNegatesThemForBooklets) {
  struct Case {
    DWORD front, back, reduce, booklet;
    LONG fx, fy, bx, by;
    std::string_view bytes;
  } cases[] = {
      {0, 0, 1, 0, 0, 0, 0, 0, "\r\n"},
      {1, 0, 0, 0, 0, 3, 0, 0,
       "<</ImageShiftFront true /ImageShiftDetails <</ShiftFrontY 6.0 /ShiftReduceToFit false /Type 8 >> >> "
       "setpagedevice \r\n"},
      {1, 0, 0, 1, 2, -1, 0, 0,
       "<</ImageShiftFront true /ImageShiftDetails <</ShiftFrontX -4.0 /ShiftFrontY 2.0 /ShiftReduceToFit false "
       "/Type 8 >> >> setpagedevice \r\n"},
      {1, 1, 1, 0, -7, 0, 5, 0,
       "<</ImageShiftFront true /ImageShiftDetails <</ShiftFrontX -14.0 /ShiftReduceToFit true /Type 8 >> >> "
       "setpagedevice <</ImageShiftBack true /ImageShiftDetails <</ShiftBackX 10.0 /ShiftReduceToFit true /Type 8 "
       ">> >> setpagedevice \r\n"},
      {0, 1, 0, 1, 9, 9, 0, -4,
       "<</ImageShiftBack true /ImageShiftDetails <</ShiftBackY 8.0 /ShiftReduceToFit false /Type 8 >> >> "
       "setpagedevice \r\n"},
      {1, 1, 0, 0, 0, 0, 0, 0, "\r\n"},  // switched on, nothing to shift
      {1, 0, 0, 0, 0x7FFFFFFF, 0, 0, 0,  // doubled beyond 32 bits
       "<</ImageShiftFront true /ImageShiftDetails <</ShiftFrontX 4294967294.0 /ShiftReduceToFit false /Type 8 >> "
       ">> setpagedevice \r\n"},
  };
  for (const auto& c : cases) {
    Reset();
    dm.shiftFront = c.front, dm.shiftBack = c.back, dm.shiftReduceToFit = c.reduce, dm.booklet = c.booklet;
    dm.shiftFrontX = c.fx, dm.shiftFrontY = c.fy, dm.shiftBackX = c.bx, dm.shiftBackY = c.by;
    WriteImageShift(obj(), &dm);
    EXPECT_BYTES(c.bytes, driver.spooled);
    EXPECT_EQ(driver.spoolWrites, 1);
    if (c.bytes != "\r\n") {
      EXPECT_TRUE(RunsCleanly("", c.bytes));
    }
  }
}

TEST_F(PageDeviceTest, FoldAdjustmentsAreSignedIntegersInTheChosenUnit) {
  struct Case {
    DWORD unit;
    float first, second;
    const char* fld01;
    const char* fld02;
  } cases[] = {
      {0, 1.5f, -0.2f, "+15", "-2"},
      {0, -0.05f, 0.0f, "0", "+0"},  // -0.5 truncates to 0 with no sign
      {1, 1.5f, -0.2f, "+375", "-50"},
      {7, -0.05f, 2.0f, "-12", "+500"},  // any unit but 0 counts 250 per unit
  };
  for (const auto& c : cases) {
    Reset();
    dm.foldAdjustUnit = c.unit, dm.foldAdjust1 = c.first, dm.foldAdjust2 = c.second;
    WriteFoldAdjustments(obj(), &dm);
    const std::string expected = std::string("<</MediaProcessingAdjustment (FLD01:") + c.fld01 +
                                 ") >> setpagedevice\r\n<</MediaProcessingAdjustment (FLD02:" + c.fld02 +
                                 ") >> setpagedevice\r\n\n";
    EXPECT_BYTES(expected, driver.spooled);
    EXPECT_EQ(driver.spoolWrites, 2);
  }
  EXPECT_TRUE(RunsCleanly("", driver.spooled));
}

TEST_F(PageDeviceTest, FinishingOnAPortraitRotatingNupTogglesTheTurn) {
  struct Case {
    Features features;
    SHORT orientation;
    DWORD ppsCode, booklet, rotateBefore, rotateAfter;
  } cases[] = {
      {{{"StapleLocation", "1left"}}, DMORIENT_PORTRAIT, 2, 0, 0, 1},
      {{{"StapleLocation", "1left"}}, DMORIENT_PORTRAIT, 4, 0, 1, 0},
      {{{"StapleLocation", "1left"}}, DMORIENT_PORTRAIT, 2, 0, 2, 1},  // "not 1" becomes 1
      {{{"StapleLocation", "none"}}, DMORIENT_PORTRAIT, 2, 0, 0, 0},
      {{{"Punching", "2Hole"}}, DMORIENT_PORTRAIT, 2, 0, 0, 1},
      {{{"Folding", "ZOnR"}}, DMORIENT_PORTRAIT, 2, 0, 0, 1},
      {{{"Folding", "HalfFold"}}, DMORIENT_PORTRAIT, 2, 0, 0, 0},
      {{{"StapleLocation", "1left"}}, DMORIENT_LANDSCAPE, 2, 0, 0, 0},
      {{{"StapleLocation", "1left"}}, DMORIENT_PORTRAIT, 3, 0, 0, 0},  // 4-up
      {{{"StapleLocation", "1left"}}, DMORIENT_PORTRAIT, 2, 1, 0, 0},  // booklet
      {{}, DMORIENT_PORTRAIT, 2, 0, 0, 0},
      // A multi-function printer names its finishing features differently.
      {{{"ProductClass", "QVMFD"}, {"CNPunching", "2Hole"}}, DMORIENT_PORTRAIT, 2, 0, 0, 1},
      {{{"ProductClass", "CanonMFD"}, {"CNFolding", "zonl"}}, DMORIENT_PORTRAIT, 4, 0, 0, 1},
      {{{"ProductClass", "QVMFD"}, {"StapleLocation", "1left"}}, DMORIENT_PORTRAIT, 2, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Reset();
    driver.features = c.features;
    pub.dmOrientation = c.orientation;
    dm.pagesPerSheet = c.ppsCode, dm.booklet = c.booklet, dm.rotate180 = c.rotateBefore;
    ApplyFinishingOrientation(obj(), &dm);
    EXPECT_EQ(dm.rotate180, c.rotateAfter) << testing::PrintToString(c.features);
    EXPECT_EQ(driver.spoolWrites, 0);
  }
}

TEST_F(PageDeviceTest, TumbleFollowsThePublicDuplex) {
  const struct {
    SHORT duplex;
    std::string_view bytes;
  } cases[] = {{DMDUP_SIMPLEX, ""},
               {DMDUP_VERTICAL, "<< /Tumble true >> setpagedevice\r\n"},
               {DMDUP_HORIZONTAL, "<< /Tumble false >> setpagedevice \r\n"},
               {0, ""}};
  for (const auto& c : cases) {
    Reset();
    pub.dmDuplex = c.duplex;
    WriteTumble(obj());
    EXPECT_BYTES(c.bytes, driver.spooled);
    if (!c.bytes.empty()) {
      EXPECT_TRUE(RunsCleanly("", c.bytes));
    }
  }
}

constexpr std::string_view kLongEdge = "<</Duplex true /Tumble false >> setpagedevice\r\n";
constexpr std::string_view kShortEdge = "<</Duplex true /Tumble true >> setpagedevice \r\n";

TEST_F(PageDeviceTest, DuplexIsSettledFromFlipUpAndTheFirstPage) {
  struct Case {
    DWORD datatype;
    SHORT duplex;
    DWORD ppsCode, flipUp;
    SHORT orientation;
    DWORD pageCount;
    SHORT firstBefore;
    SHORT duplexAfter, firstAfter;
    std::string_view bytes;
  } cases[] = {
      {2, DMDUP_VERTICAL, 1, 0, DMORIENT_LANDSCAPE, 0, 0, DMDUP_HORIZONTAL, DMORIENT_LANDSCAPE, kShortEdge},
      {2, DMDUP_HORIZONTAL, 1, 0, DMORIENT_PORTRAIT, 0, 0, DMDUP_VERTICAL, DMORIENT_PORTRAIT, kLongEdge},
      {2, DMDUP_VERTICAL, 1, 1, DMORIENT_PORTRAIT, 0, 0, DMDUP_HORIZONTAL, DMORIENT_PORTRAIT, kShortEdge},
      {2, DMDUP_HORIZONTAL, 1, 1, DMORIENT_LANDSCAPE, 0, 0, DMDUP_VERTICAL, DMORIENT_LANDSCAPE, kLongEdge},
      // After the first page the first page's orientation decides.
      {2, DMDUP_HORIZONTAL, 1, 0, DMORIENT_LANDSCAPE, 3, DMORIENT_PORTRAIT, DMDUP_VERTICAL, DMORIENT_PORTRAIT,
       kLongEdge},
      {2, DMDUP_HORIZONTAL, 1, 2, DMORIENT_PORTRAIT, 0, 0, DMDUP_HORIZONTAL, DMORIENT_PORTRAIT, kShortEdge},
      {1, DMDUP_VERTICAL, 1, 0, DMORIENT_LANDSCAPE, 0, 0, DMDUP_VERTICAL, 0, ""},  // not spooled raw
      {2, DMDUP_VERTICAL, 3, 0, DMORIENT_LANDSCAPE, 0, 0, DMDUP_VERTICAL, 0, ""},  // 4-up
      {2, DMDUP_SIMPLEX, 1, 0, DMORIENT_LANDSCAPE, 0, 0, DMDUP_SIMPLEX, 0, ""},
  };
  for (const auto& c : cases) {
    Reset();
    pdev->iSpoolDatatype = c.datatype, pdev->dwPageCount = c.pageCount, pdev->sOrientation = c.firstBefore;
    pub.dmDuplex = c.duplex, pub.dmOrientation = c.orientation;
    dm.pagesPerSheet = c.ppsCode, dm.flipUp = c.flipUp;
    WriteDuplex(obj(), &dm);
    EXPECT_BYTES(c.bytes, driver.spooled);
    EXPECT_EQ(pub.dmDuplex, c.duplexAfter);
    EXPECT_EQ(pdev->sOrientation, c.firstAfter);
    EXPECT_EQ(dm.orientation, c.bytes.empty() ? 0 : c.orientation);
  }
  EXPECT_TRUE(RunsCleanly("", kLongEdge));
  EXPECT_TRUE(RunsCleanly("", kShortEdge));
}

TEST_F(PageDeviceTest, PageRotationTruthTable) {
  constexpr SHORT P = DMORIENT_PORTRAIT, L = DMORIENT_LANDSCAPE;
  struct Case {
    DWORD manualDuplex, forMedia, firstPass;
    SHORT first;
    DWORD flipUp, ppsCode, booklet, rotate180;
    bool rotated;
  } cases[] = {
      {0, 0, 1, P, 0, 1, 0, 0, false},  // no manual duplex
      {0, 0, 1, P, 0, 1, 0, 1, true},   // ... inverted
      {1, 0, 0, P, 0, 1, 0, 0, false},  // back-side pass
      {0, 1, 1, P, 0, 1, 0, 0, true},   // forced by the media
      {1, 0, 1, P, 0, 2, 0, 0, false},
      {1, 0, 1, P, 0, 3, 0, 0, true},   // 4-up does not turn
      {1, 0, 1, P, 1, 1, 0, 0, false},
      {1, 0, 1, P, 1, 2, 0, 0, true},
      {1, 0, 1, P, 1, 4, 1, 0, true},   // 6-up booklet
      {1, 0, 1, P, 1, 2, 1, 0, false},  // 2-up booklet
      {1, 0, 1, L, 0, 4, 0, 0, true},
      {1, 0, 1, L, 0, 2, 1, 0, false},
      {1, 0, 1, L, 0, 1, 0, 0, false},
      {1, 0, 1, L, 3, 1, 0, 0, true},
      {1, 0, 1, L, 1, 2, 0, 0, false},
      {1, 0, 1, 0, 0, 1, 0, 0, false},  // no orientation yet
      {1, 0, 1, 0, 0, 1, 0, 1, true},
      {1, 0, 1, P, 0, 1, 0, 1, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Reset();
    dm.manualDuplex = c.manualDuplex, dm.flipUp = c.flipUp, dm.pagesPerSheet = c.ppsCode;
    dm.booklet = c.booklet, dm.rotate180 = c.rotate180;
    pdev->bManualDuplexForMedia = c.forMedia, pdev->bManualDuplexFirstPass = c.firstPass;
    pdev->sOrientation = c.first;
    EXPECT_EQ(IsPageRotated180(obj(), &dm), c.rotated) << "case " << i;
  }
  dm.rotate180 = 1;
  EXPECT_FALSE(IsPageRotated180(obj(), nullptr));
  device.devobj.pPublicDM = nullptr;
  EXPECT_FALSE(IsPageRotated180(obj(), &dm));
}

TEST_F(PageDeviceTest, CanonCollationForOneUncollatedStapledCopy) {
  struct Case {
    Features features;
    SHORT collate, copies;
    bool written;
  } cases[] = {
      {{{"ProductClass", "CanonMFD"}, {"CNStaple", "1left"}}, 0, 1, true},
      {{{"ProductClass", "qvmfd"}, {"CNStaple", "1left"}}, 0, 1, true},
      {{{"ProductClass", "QVMFD"}, {"CNStaple", "NONE"}}, 0, 1, false},
      {{{"ProductClass", "QVMFD"}}, 0, 1, false},
      {{{"ProductClass", "QVMFD"}, {"CNStaple", "1left"}}, 1, 1, false},
      {{{"ProductClass", "QVMFD"}, {"CNStaple", "1left"}}, 0, 2, false},
      {{{"ProductClass", "Laser"}, {"CNStaple", "1left"}}, 0, 1, false},
  };
  for (const auto& c : cases) {
    Reset();
    driver.features = c.features;
    pub.dmCollate = c.collate, pub.dmCopies = c.copies;
    WriteCanonCollate(obj());
    EXPECT_BYTES(c.written ? "<</Collate true>> setpagedevice\r\n" : "", driver.spooled)
        << testing::PrintToString(c.features);
  }
  EXPECT_TRUE(RunsCleanly("", "<</Collate true>> setpagedevice\r\n"));
}

TEST_F(PageDeviceTest, LastPageFlagAndThePlainNupDefinition) {
  WriteLastPageFlag(obj());
  pdev->bLastPage = 1;
  WriteLastPageFlag(obj());
  EXPECT_BYTES("/QVLastPage false def\r\n /QVLastPage true def\r\n ", driver.spooled);
  EXPECT_EQ(driver.spoolWrites, 2);
  EXPECT_TRUE(RunsCleanly("", driver.spooled + "\nQVLastPage not {wrong-flag} if"));

  constexpr std::string_view kPlain =
      "/definenup {/LH/nupshowpage ld \r\nnupv astore !/pgx_nup 0 store/pgy_nup 0 store } def\r\n";
  struct Case {
    DWORD manualDuplex, forMedia, firstPass, ppsCode, booklet;
    bool written;
  } cases[] = {
      {1, 0, 0, 3, 0, true},  {0, 1, 0, 2, 0, true},   {1, 0, 1, 3, 0, false},
      {0, 0, 0, 3, 0, false}, {1, 0, 0, 1, 0, false}, {1, 0, 0, 3, 1, false},
  };
  for (const auto& c : cases) {
    Reset();
    dm.manualDuplex = c.manualDuplex, dm.pagesPerSheet = c.ppsCode, dm.booklet = c.booklet;
    pdev->bManualDuplexForMedia = c.forMedia, pdev->bManualDuplexFirstPass = c.firstPass;
    WritePlainNupDefinition(obj(), &dm);
    EXPECT_BYTES(c.written ? kPlain : "", driver.spooled);
  }
  // The core driver's N-up names, as little of them as the definition and a call need.
  const std::string_view prolog =
      "/ld {load def} bind def /! {pop} bind def /nupshowpage {} def /LH {} def "
      "/nupv 6 array def /pgx_nup 1 def /pgy_nup 1 def";
  EXPECT_TRUE(RunsCleanly(prolog, std::string(kPlain) + "1 0 0 1 0 0 definenup pgx_nup 0 ne {not-reset} if"));
}

TEST_F(PageDeviceTest, NothingIsWrittenWithoutTheDeviceState) {
  const auto writeAll = [&] {
    WriteStapleOrientation(obj(), &dm);
    WriteMediaType(obj());
    WriteScaleValue(obj(), &dm);
    WriteCustomPageSize(obj(), &dm);
    WriteImageShift(obj(), &dm);
    WriteFoldAdjustments(obj(), &dm);
    ApplyFinishingOrientation(obj(), &dm);
    WriteTumble(obj());
    WriteDuplex(obj(), &dm);
    WriteCanonCollate(obj());
    WriteLastPageFlag(obj());
    WritePlainNupDefinition(obj(), &dm);
  };
  driver.features = {{"StapleLocation", "None"}, {"ProductClass", "QVMFD"}, {"CNStaple", "1left"}};
  pdev->iSpoolDatatype = 2, pub.dmDuplex = DMDUP_VERTICAL, dm.scalePercent = 50;
  device.devobj.pPublicDM = nullptr;
  writeAll();
  device.devobj.pPublicDM = &pub;
  device.devobj.pdevOEM = nullptr;
  writeAll();
  EXPECT_EQ(driver.spoolWrites, 0);
  for (auto* write : {WriteStapleOrientation, WriteScaleValue, WriteImageShift, WriteDuplex}) write(obj(), nullptr);
  WriteTumble(nullptr);
  EXPECT_EQ(driver.spoolWrites, 0);
}

// --- Media type: the printer's media names against the user's list of user-defined media ---

class MediaTypeTest : public PageDeviceTest {
 protected:
  static constexpr const char16_t* kName = u"Media Laser";
  static constexpr const char16_t* kBidiKey = u"Software\\Quenvalle\\{MT}\\QVBIDIInfo";

  void SetUp() override {
    machine_->AddPrinter({.name = kName,
                          .port = u"IP_10.0.0.9",
                          .driver = u"Media Laser Driver",
                          .mediaTypes = {{1, u"Plain"}, {257, u"Heavy (Cover)"}, {258, u" "}, {259, u"Glossy"},
                                         {259, u"Glossy Back"}, {260, kHostile}}});
    machine_->SetPrinterData(kName, u"QVPresetRoot", u"QVRestrictedUserGuid", REG_SZ,
                             qv::machine::EncodeString(u"{MT}"));
    ASSERT_TRUE(device.OpenPrinter(kName));
  }
  void TearDown() override {
    ClosePrinter(device.devobj.hPrinter);
    device.devobj.hPrinter = nullptr;
  }
  void SetUserMedia(const std::vector<std::u16string>& names) {
    machine_->SetRegistryValue(qv::machine::Hive::CurrentUser, kBidiKey, u"UserDefinedMedia", REG_MULTI_SZ,
                               qv::machine::EncodeMultiString(names));
  }
  std::string Written(DWORD mediaType) {
    Reset();
    pub.dmMediaType = mediaType;
    WriteMediaType(obj());
    return driver.spooled;
  }

  // A media name that would end the string and run its own PostScript.
  static constexpr const char16_t* kHostile = u"X) pop quit (\\\n(";
  qv::testing::TempMachine machine_;
};

constexpr std::string_view kDeferred = "<</DeferredMediaSelection true>> setpagedevice\r\n";

TEST_F(MediaTypeTest, AUserDefinedMediaIsAskedForByName) {
  SetUserMedia({u"plain", u"HEAVY (COVER)", u"glossy back", u" ", std::u16string(kHostile)});
  EXPECT_BYTES(std::string(kDeferred) + "<</ManualFeed false /MediaType (Plain)>> setpagedevice\r\n", Written(1));
  EXPECT_EQ(driver.spoolWrites, 2);
  EXPECT_BYTES(std::string(kDeferred) + "<</ManualFeed false /MediaType (Heavy \\(Cover\\))>> setpagedevice\r\n",
               Written(257));
  // Every position of the number is looked at; only listed names are asked for.
  EXPECT_BYTES(std::string(kDeferred) + "<</ManualFeed false /MediaType (Glossy Back)>> setpagedevice\r\n",
               Written(259));
  EXPECT_BYTES("", Written(258));  // a single blank is no name
  EXPECT_BYTES("", Written(999));

  const std::string hostile = Written(260);
  EXPECT_BYTES(std::string(kDeferred) +
                   "<</ManualFeed false /MediaType (X\\) pop quit \\(\\\\\\012\\()>> setpagedevice\r\n",
               hostile);
  // The printer receives the name as it is, and nothing else runs.
  const std::string checkName =
      "/setpagedevice { dup /MediaType known { /MediaType get (X\\) pop quit \\(\\\\\\n\\() ne {wrong-name} if }"
      " { pop } ifelse } bind def";
  EXPECT_TRUE(RunsCleanly(checkName, hostile));
  EXPECT_TRUE(RunsCleanly("", hostile));
}

TEST_F(MediaTypeTest, NoListNoKeyOrAnEmptyListWritesNothing) {
  EXPECT_BYTES("", Written(1));  // no preset key
  EXPECT_FALSE(machine_->RegistryKeyExists(qv::machine::Hive::CurrentUser, u"Software\\Quenvalle\\{MT}"));
  machine_->CreateRegistryKey(qv::machine::Hive::CurrentUser, u"Software\\Quenvalle\\{MT}");
  EXPECT_BYTES("", Written(1));  // no value; the subkey is made on the way
  EXPECT_TRUE(machine_->RegistryKeyExists(qv::machine::Hive::CurrentUser, kBidiKey));
  SetUserMedia({});
  EXPECT_BYTES("", Written(1));
  SetUserMedia({u"Glossy"});
  EXPECT_BYTES("", Written(1));
  // Without the user's preset key nothing is read (and nothing is made).
  machine_->SetPrinterData(kName, u"QVPresetRoot", u"QVRestrictedUserGuid", REG_SZ,
                           qv::machine::EncodeString(u"{Other}"));
  SetUserMedia({u"Plain"});
  EXPECT_BYTES("", Written(1));
  EXPECT_FALSE(machine_->RegistryKeyExists(qv::machine::Hive::CurrentUser, u"Software\\Quenvalle\\{Other}"));
}

}  // namespace
