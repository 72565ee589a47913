// The watermark's page procedures: exact bytes of the three texts, the geometry they carry,
// the screens, and a run of the whole definitions in Ghostscript.
#include "watermark/definitions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "inject/device_facts.h"
#include "support/bytes.h"
#include "support/fake_core_driver.h"
#include "support/ghostscript.h"
#include "support/temp_machine.h"
#include "platform/kernel/locale.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "watermark/screens.h"
#include "watermark/text_capture.h"

namespace {

using qv::testing::FakeDevice;
using qv::testing::FakeDriverPS;
using namespace qv::watermark;

// A watermarked Letter page at 600 dpi, portrait, on a colour device: wmAngle 52, size 80,
// grey (colour index 0), pattern 0, one page per sheet, first page of the job.
class WatermarkPageTest : public ::testing::Test {
 protected:
  WatermarkPageTest() : pdev(std::make_unique<OEMPDev>()) {
    dm = *device.Private();
    dm.colorMode = 2;
    dm.wmEnabled = 1;
    dm.wmAngle = 52;
    dm.wmFontSize = 80;
    dm.wmPattern = 0;
    dm.wmColorIndex = 0;
    dm.pagesPerSheet = 1;
    dm.scaleFactor = 1.0f;
    pub().dmPaperSize = DMPAPER_LETTER;
    pdev->sPageKind = 1;
    pdev->lPageWidth = 5100;
    pdev->lPageHeight = 6600;
    pdev->dwPageNumber = 1;
    pdev->dwDocPageCount = 1;
    pdev->iSpoolDatatype = 1;
    pdev->pOEMHelp = &driver;
    pdev->pDM = &dm;
    device.devobj.pdevOEM = pdev.get();
  }

  DEVMODEW& pub() { return device.publicDM; }
  WatermarkPage Page(bool rotated180 = false, bool rightToLeft = false) {
    return {dm, *pdev, device.publicDM, rotated180, rightToLeft};
  }
  std::string First() {
    DefinitionText t;
    AppendSizeColourAndAngles(Page(), t);
    return std::string(t.view());
  }
  std::string Screen() {
    DefinitionText t;
    AppendScreenPattern(Page(), t);
    return std::string(t.view());
  }
  std::string Third() {
    DefinitionText t;
    AppendPlacementAndDrawing(Page(), t);
    return std::string(t.view());
  }
  // The whole definitions as the writer sends them.
  std::string Written() {
    driver.spooled.clear();
    driver.spoolWrites = 0;
    EXPECT_EQ(WriteWatermarkDefinitions(&device.devobj, &driver, &dm), 1);
    return driver.spooled;
  }

  FakeDriverPS driver;
  FakeDevice device;
  std::unique_ptr<OEMPDev> pdev;
  OEMDevMode dm{};
};

constexpr std::string_view kGreyDrawing =
    "QVWMAngle rotate \r\n"
    "/printbuff (QVWMText0000000000) def\r\n"
    "/QVFontPrintbuff (QVfontID0000000000) def \r\n"
    "/qvindex 0 def\r\n"
    "/qvdx 1 def\r\n"
    "/qvbold { 1 copy 2 copy gsave qvdx 0 rmoveto show  grestore  gsave 0 qvdx rmoveto show grestore gsave qvdx "
    "qvdx rmoveto show grestore show } def \r\n"
    "/qvfinalshear { qvshear 0 eq {0}{ 0.000000}ifelse} def\r\n"
    "/qvsetindex { 1 index 8 (0000000000) putinterval 10 string cvs 1 index 18 2 index length sub 3 -1 roll "
    "putinterval } def\r\n"
    "/qvupdateid {QVFontPrintbuff qvindex qvsetindex pop } def \r\n"
    "/qvupdatemacro { printbuff qvindex qvsetindex pop } def\r\n"
    "/qvmakesetfont {qvupdateid QVFontPrintbuff cvn cvx exec mF /QVfont QVnewID [QVWMSize 0  qvfinalshear QVWMSize 0 "
    "0 ] mFS QVfont setfont }def \r\n"
    "/qvsetfont { qvupdateid QVFontPrintbuff cvn cvx exec QVWMSize selectfont } def \r\n"
    "/Xdisplacment 0 def\r\n"
    "qvcount{\r\n"
    "qvupdateid QVFontPrintbuff cvn cvx exec findfont dup /Encoding known {/Encoding get length 256 eq {F /QVnewID 0 "
    "/256 true qvmakesetfont}\r\n"
    " {F /QVnewID 0 /0 false qvmakesetfont}ifelse}{pop qvsetfont}ifelse \r\n"
    "/Xdisplacment qvupdatemacro printbuff cvn cvx exec stringwidth pop Xdisplacment add def\r\n"
    "/qvindex qvindex 1 add def\r\n"
    "} repeat\r\n"
    "/qvindex qvindex qvcount sub def\r\n"
    "/printbuff (QVWMText0000000000) def\r\n"
    "/QVFontPrintbuff (QVfontID0000000000) def \r\n"
    "qvupdateid QVFontPrintbuff cvn cvx exec findfont dup /Encoding known {/Encoding get length 256 eq {F /QVnewID 0 "
    "/256 true qvmakesetfont}\r\n"
    " {F /QVnewID 0 /0 false qvmakesetfont}ifelse}{pop qvsetfont}ifelse \r\n"
    "qvupdatemacro printbuff cvn cvx exec stringwidth 2 div neg exch 2 div neg exch QVWMSize .25 mul sub \r\n"
    "exch pop Xdisplacment 2 div neg exch moveto\r\n"
    "WaterMarkColor\r\n"
    "0.0 QVWMPattern setpattern\r\n"
    "printbuff cvn cvx exec  currentdict /qvsbused known {qvsbused {qvbold}{show}ifelse}{show}ifelse\r\n"
    "/qvindex qvindex 1 add def\r\n"
    "/qvcountnew qvcount 1 sub def\r\n"
    "qvcountnew {\r\n"
    "qvupdateid QVFontPrintbuff cvn cvx exec findfont dup /Encoding known {/Encoding get length 256 eq {F /QVnewID 0 "
    "/256 true qvmakesetfont}\r\n"
    " {F /QVnewID 0 /0 false qvmakesetfont }ifelse}{pop qvsetfont}ifelse \r\n"
    "currentpoint moveto \r\n"
    "WaterMarkColor\r\n"
    "0.0 QVWMPattern setpattern \r\n"
    "qvupdatemacro printbuff cvn cvx exec  currentdict /qvsbused known {qvsbused {qvbold}{show}ifelse}{show}ifelse\r\n"
    "/qvindex qvindex 1 add def\r\n"
    "} repeat\r\n"
    "grestore\r\n"
    "} def\r\n";

TEST_F(WatermarkPageTest, PlainPortraitPageWritesTheThreeTextsExactly) {
  EXPECT_BYTES(
      "/QVDrawWaterMarkFirst {\r\n"
      "/QVWMSize 80 def\r\n"
      "/WaterMarkColor {0.0 setgray} bind def\r\n"
      "} def\r\n"
      "/QVWMAngleForPortrait { \r\n"
      "/QVWMAngle 53 def\r\n"
      "} def\r\n"
      "/QVWMAngleForLandscape {\r\n"
      "/QVWMAngle 143 def\r\n"
      "} def\r\n"
      "/QVWatermarklast { \r\n"
      "gsave\r\n"
      "initgraphics \r\n",
      First());
  EXPECT_BYTES(
      "<</PaintType 2 /PatternType 1 /TilingType 1 \r\n"
      "/BBox[0 0 16 16]\r\n"
      "/XStep 1 /YStep 1\r\n"
      "/PaintProc { pop \r\n"
      "2 2 scale \r\n"
      "16 16 false [16 0 0 -16 0 16]\r\n"
      "{<\r\n"
      "fe ff ff ff ff ff ff ff\r\n"
      "ff ff ff ff ff ff ff fe\r\n"
      "fe ff ff ff ff ff ff ff\r\n"
      "ff ff ff ff ff ff ff fe\r\n"
      ">}\r\n"
      "imagemask}\r\n"
      ">>\r\n"
      "matrix\r\n"
      "makepattern \r\n"
      "/QVWMPattern exch def\r\n",
      Screen());
  EXPECT_BYTES("currentpagedevice /PageSize get aload pop 2 div exch 2 div exch translate\r\n" + std::string(kGreyDrawing),
               Third());

  EXPECT_BYTES(First() + Screen() + Third(), Written());
  EXPECT_EQ(driver.spoolWrites, 3);
}

TEST_F(WatermarkPageTest, TheScreenIsDefinedOnTheFirstPageOrOnEveryPageOfAFirstPageOnlyJob) {
  pdev->dwPageCount = 1;
  EXPECT_BYTES(First() + Third(), Written());
  EXPECT_EQ(driver.spoolWrites, 2);
  dm.wmFirstPageOnly = 1;
  Written();
  EXPECT_EQ(driver.spoolWrites, 3);
}

TEST_F(WatermarkPageTest, MissingRecordsWriteNothingAndSayInvalidData) {
  const auto fails = [&](DEVOBJ* devobj, OEMDevMode* devmode) {
    SetLastError(0);
    driver.spoolWrites = 0;
    return WriteWatermarkDefinitions(devobj, &driver, devmode) == 0 && GetLastError() == ERROR_INVALID_DATA &&
           driver.spoolWrites == 0;
  };
  EXPECT_TRUE(fails(&device.devobj, nullptr));
  EXPECT_TRUE(fails(nullptr, &dm));
  device.devobj.pPublicDM = nullptr;
  EXPECT_TRUE(fails(&device.devobj, &dm));
  device.devobj.pPublicDM = &device.publicDM;
  device.devobj.pdevOEM = nullptr;
  EXPECT_TRUE(fails(&device.devobj, &dm));
}

TEST(WatermarkGeometry, DiagonalIsTruncatedAfterSinglePrecision) {
  EXPECT_EQ(DiagonalDegrees(11, 8), 53);
  EXPECT_EQ(DiagonalDegrees(8, 11), 36);
  EXPECT_EQ(DiagonalDegrees(0, 0), 0);
  EXPECT_EQ(DiagonalDegrees(1, 1), 45);  // 0.785398185f (above pi/4) gives 45.0000025
  EXPECT_EQ(TruncateToInt(-0.9), 0);
  EXPECT_EQ(TruncateToInt(0.0 / 0.0), INT_MIN);
  EXPECT_EQ(TruncateToInt(1e12), INT_MIN);
}

TEST_F(WatermarkPageTest, AnglesFollowThePageDiagonalKindOrientationAndBooklet) {
  struct Case {
    const char* what;
    SHORT orientation;
    SHORT kind;
    DWORD angleMode;
    DWORD booklet;
    SHORT duplex;
    DWORD pageCount;
    LONG width, height;
    bool rotated180, rightToLeft;
    int portrait, landscape;
  };
  constexpr SHORT P = DMORIENT_PORTRAIT, L = DMORIENT_LANDSCAPE;
  const Case cases[] = {
      {"portrait kind 1", P, 1, 0, 0, 1, 0, 5100, 6600, false, false, 53, 143},
      {"portrait kind 2", P, 2, 0, 0, 1, 0, 5100, 6600, false, false, 53, 126},
      {"landscape kind 1", L, 1, 0, 0, 1, 0, 5100, 6600, false, false, 36, 126},
      {"landscape kind 2", L, 2, 0, 0, 1, 0, 5100, 6600, false, false, 53, 143},
      {"landscape kind 2, landscape record", L, 2, 0, 0, 1, 0, 6600, 5100, false, false, 36, 126},
      {"fixed angle, portrait kind 2", P, 2, 1, 0, 1, 0, 5100, 6600, false, false, 52, 142},
      {"fixed angle, landscape kind 1", L, 1, 2, 0, 1, 0, 5100, 6600, false, false, 52, 142},
      {"no page kind", P, 0, 0, 0, 1, 0, 5100, 6600, false, false, 52, 52},
      {"unknown orientation", 0, 1, 0, 0, 1, 0, 5100, 6600, false, false, 52, 52},
      {"no page size", P, 1, 0, 0, 1, 0, 0, 0, false, false, 0, 90},
      {"turned page", P, 1, 0, 0, 1, 0, 5100, 6600, true, false, 233, 323},
      {"right to left, diagonal", P, 1, 0, 0, 1, 0, 5100, 6600, false, true, 307, 37},
      {"right to left, fixed angle 1", P, 1, 1, 0, 1, 0, 5100, 6600, false, true, 52, 322},
      {"right to left, fixed angle 2", P, 1, 2, 0, 1, 0, 5100, 6600, false, true, 308, 38},
      {"right to left, turned", P, 1, 0, 0, 1, 0, 5100, 6600, true, true, 127, 217},
      {"booklet portrait", P, 1, 0, 1, 1, 0, 5100, 6600, false, false, 143, 216},
      {"booklet landscape", L, 2, 0, 1, 1, 0, 5100, 6600, false, false, 126, 233},
      {"booklet back side", P, 1, 0, 1, 2, 1, 5100, 6600, false, false, 322, 36},
      {"booklet back side, fixed angle", P, 1, 1, 2, 2, 3, 5100, 6600, false, false, 322, 52},
      {"booklet front side of duplex", P, 1, 0, 1, 2, 2, 5100, 6600, false, false, 143, 216},
      {"booklet, no page kind", P, 0, 0, 1, 1, 0, 5100, 6600, false, false, 52, 52},
  };
  for (const Case& c : cases) {
    pub().dmOrientation = c.orientation;
    pub().dmDuplex = c.duplex;
    pdev->sPageKind = c.kind;
    pdev->lPageWidth = c.width;
    pdev->lPageHeight = c.height;
    pdev->dwPageCount = c.pageCount;
    dm.wmAngleMode = c.angleMode;
    dm.booklet = c.booklet;
    const WatermarkAngles a = ComputeWatermarkAngles(Page(c.rotated180, c.rightToLeft));
    EXPECT_EQ(a.portrait, c.portrait) << c.what;
    EXPECT_EQ(a.landscape, c.landscape) << c.what;
  }
}

TEST_F(WatermarkPageTest, TheHalfTurnOnlyAddsOnOneUnscaledPagePerSheet) {
  dm.pagesPerSheet = 3;
  EXPECT_EQ(ComputeWatermarkAngles(Page(true)).portrait, 53);
  dm.pagesPerSheet = 1;
  dm.scaleFactor = 0.5f;
  EXPECT_EQ(ComputeWatermarkAngles(Page(true)).portrait, 53);
}

TEST_F(WatermarkPageTest, RightToLeftComesFromTheUserInterfaceLanguage) {
  qv::testing::TempMachine machine;
  const struct {
    LANGID language;
    int portrait;
  } cases[] = {{0x0409, 53}, {0x0401, 307}, {0x0c01, 307}, {0x040d, 307}, {0x0407, 53}};
  for (const auto& c : cases) {
    machine->SetUiLanguage(c.language);
    const std::string expected = "/QVWMAngle " + std::to_string(c.portrait) + " def";
    EXPECT_NE(Written().find(expected), std::string::npos) << std::hex << c.language;
  }
}

TEST_F(WatermarkPageTest, SizeScalesInSinglePrecisionAndShrinksForBookletHalves) {
  struct Case {
    const char* what;
    DWORD booklet;
    LONG marginH, marginV;
    DWORD printOnPaper, scaleToFit;
    float scaleFactor;
    DWORD style;
    int written;
    const char* shear;
  };
  const Case cases[] = {
      {"plain", 0, 0, 0, 0, 0, 1.0f, 0, 80, "0.000000"},
      {"slanted", 0, 0, 0, 0, 0, 1.0f, 2, 80, "27.200001"},
      {"slanted style 3", 0, 0, 0, 0, 0, 1.0f, 3, 80, "27.200001"},
      {"style 1 is upright", 0, 0, 0, 0, 0, 1.0f, 1, 80, "0.000000"},
      {"scaled", 0, 0, 0, 0, 0, 0.5f, 2, 40, "13.600000"},
      // 80 x 0.7f is 56 in single precision (55.999999 in double).
      {"scaled 0.7", 0, 0, 0, 0, 0, 0.7f, 0, 56, "0.000000"},
      {"print on paper, scale to fit", 0, 0, 0, 1, 1, 1.0f, 0, 80, "0.000000"},
      {"booklet", 1, 300, 300, 0, 0, 1.0f, 2, 71, "24.472626"},
      {"booklet, other margins", 2, 600, 150, 0, 0, 1.0f, 2, 71, "24.328840"},
  };
  for (const Case& c : cases) {
    dm.booklet = c.booklet;
    pdev->lPageRec0 = c.marginH;
    pdev->lPageRec4 = c.marginV;
    dm.printOnPaper = c.printOnPaper;
    dm.printOnScaleToFit = c.scaleToFit;
    dm.scaleFactor = c.scaleFactor;
    dm.wmStyle = c.style;
    const std::string text = Written();
    EXPECT_NE(text.find("/QVWMSize " + std::to_string(c.written) + " def\r\n"), std::string::npos) << c.what;
    EXPECT_NE(text.find(std::string("{0}{ ") + c.shear + "}ifelse} def\r\n"), std::string::npos) << c.what;
  }
}

TEST_F(WatermarkPageTest, ColourIsGreyOnMonochromeButTheScreenIgnoresTheJobsDmColor) {
  struct Case {
    DWORD colorMode;
    SHORT dmColor;
    DWORD index;
    const char* colour;
    const char* patternColour;
    const char* step;
  };
  const Case cases[] = {
      {2, DMCOLOR_COLOR, 3, "{0.00 1.00 0.00 setrgbcolor} bind def\r\n", "0.00 1.00 0.00 QVWMPattern setpattern\r\n",
       "/XStep 1 /YStep 1\r\n"},
      {2, DMCOLOR_COLOR, 6, "{1.00 0.00 1.00 setrgbcolor} bind def\r\n", "1.00 0.00 1.00 QVWMPattern setpattern \r\n",
       "/XStep 1 /YStep 1\r\n"},
      {2, DMCOLOR_MONOCHROME, 3, "{0.0 setgray} bind def\r\n", "0.0 QVWMPattern setpattern\r\n", "/XStep 1 /YStep 1\r\n"},
      {1, DMCOLOR_COLOR, 3, "{0.0 setgray} bind def\r\n", "0.0 QVWMPattern setpattern\r\n", "/XStep 2 /YStep 2\r\n"},
      {2, DMCOLOR_COLOR, 0, "{0.0 setgray} bind def\r\n", "0.0 QVWMPattern setpattern\r\n", "/XStep 2 /YStep 2\r\n"},
  };
  dm.wmPattern = 3;
  for (const Case& c : cases) {
    dm.colorMode = c.colorMode;
    pub().dmColor = c.dmColor;
    dm.wmColorIndex = c.index;
    const std::string text = Written();
    EXPECT_NE(text.find(std::string("/WaterMarkColor ") + c.colour), std::string::npos) << c.colour;
    EXPECT_NE(text.find(c.patternColour), std::string::npos) << c.patternColour;
    EXPECT_NE(text.find(std::string("/BBox[0 0 16 16]\r\n") + c.step), std::string::npos) << c.step;
  }
  // A colour watermark on a job printed in monochrome still takes the colour screen.
  pub().dmColor = DMCOLOR_MONOCHROME;
  dm.colorMode = 2;
  dm.wmColorIndex = 3;
  const std::string mono = Screen();
  dm.colorMode = 1;
  EXPECT_NE(mono, Screen());
}

// The mask of a screen as the text writes it.
std::string MaskText(const qv::watermark::Screen& s) {
  std::string out;
  char hex[4];
  for (int i = 0; i < 32; ++i) {
    const unsigned byte = i % 2 == 0 ? s.rows[i / 2] >> 8 : s.rows[i / 2] & 0xFF;
    std::snprintf(hex, sizeof hex, "%02x", byte);
    out += hex;
    if (i != 31) out += i % 8 == 7 ? "\r\n" : " ";
  }
  return out;
}

int Painted(const qv::watermark::Screen& s) {
  int n = 0;
  for (uint16_t row : s.rows) n += 16 - __builtin_popcount(row);
  return n;
}

TEST_F(WatermarkPageTest, EveryPatternIndexWritesItsStepAndMask) {
  const struct {
    DWORD pattern;
    const char* step;  // grey, one page per sheet, 600 dpi
  } cases[] = {{0, "1"}, {1, "2"}, {2, "2"}, {3, "2"}, {4, "2"}, {5, "2"}, {6, "2"}, {7, "2"}, {8, "2"}, {9, "2"}};
  for (const auto& c : cases) {
    dm.wmPattern = c.pattern;
    const std::string text = Screen();
    EXPECT_NE(text.find(std::string("/XStep ") + c.step + " /YStep " + c.step + "\r\n"), std::string::npos) << c.pattern;
    const auto* mask = ScreenMask(ScreenSet::kGrey, c.pattern, 1, 600);
    if (c.pattern > 8) {
      EXPECT_EQ(mask, nullptr);
      EXPECT_NE(text.find("{<\r\n\r\n>}\r\n"), std::string::npos);
    } else {
      ASSERT_NE(mask, nullptr);
      EXPECT_NE(text.find("{<\r\n" + MaskText(*mask) + "\r\n>}\r\n"), std::string::npos) << c.pattern;
    }
  }
  dm.wmPattern = 8;
  EXPECT_NE(Screen().find("{<\r\n00 00 00 00 00 00 00 00\r\n00 00 00 00 00 00 00 00\r\n00 00 00 00 00 00 00 00\r\n"
                          "00 00 00 00 00 00 00 00\r\n>}"),
            std::string::npos);
}

TEST(WatermarkScreens, StepTablesByResolutionAndPagesPerSheet) {
  const struct {
    ScreenSet set;
    DWORD pattern;
    int pagesPerSheet, dpi;
    std::string_view step;
  } cases[] = {
      {ScreenSet::kGrey, 0, 1, 300, "2"},      {ScreenSet::kGrey, 0, 1, 600, "1"},
      {ScreenSet::kGrey, 0, 2, 1200, "1.25"},  {ScreenSet::kGrey, 2, 6, 300, "1.5"},
      {ScreenSet::kGrey, 2, 6, 600, "1.45"},   {ScreenSet::kGrey, 4, 16, 600, "2.75"},
      {ScreenSet::kGrey, 7, 9, 600, "1.65"},   {ScreenSet::kGrey, 12, 16, 300, "2"},
      {ScreenSet::kGrey, 3, 3, 300, "2"},  // an unknown count takes the one-page column
      {ScreenSet::kColour, 0, 16, 600, "3.6"}, {ScreenSet::kColour, 1, 16, 300, "3.5"},
      {ScreenSet::kColour, 0, 9, 600, "1"},    {ScreenSet::kColour, 2, 16, 600, "1"},
      {ScreenSet::kInteger, 5, 4, 600, "2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StepValue(c.set, c.pattern, c.pagesPerSheet, c.dpi), c.step)
        << static_cast<int>(c.set) << " " << c.pattern << " " << c.pagesPerSheet << " " << c.dpi;
}

TEST(WatermarkScreens, MasksGetDenserWithThePatternAndPattern8IsSolid) {
  EXPECT_EQ(MaskText(*ScreenMask(ScreenSet::kGrey, 0, 1, 600)),
            "fe ff ff ff ff ff ff ff\r\nff ff ff ff ff ff ff fe\r\nfe ff ff ff ff ff ff ff\r\nff ff ff ff ff ff ff fe");
  for (int dpi : {600, 300, 1200})
    EXPECT_EQ(MaskText(*ScreenMask(ScreenSet::kGrey, 0, 16, dpi)),
              "f0 ff f1 ff 9f ff 0f ff\r\n0f ff 1f ff f9 ff f0 ff\r\nf0 ff f1 ff 9f ff 0f ff\r\n0f ff 1f ff f9 ff f0 ff");
  for (ScreenSet set : {ScreenSet::kGrey, ScreenSet::kColour, ScreenSet::kInteger})
    for (int n : {1, 2, 4, 6, 9, 16})
      for (int dpi : {600, 300, 1200}) {
        int previous = 0;
        for (DWORD pattern = 0; pattern <= 8; ++pattern) {
          const int painted = Painted(*ScreenMask(set, pattern, n, dpi));
          EXPECT_GT(painted, previous) << static_cast<int>(set) << " " << n << " " << dpi << " " << pattern;
          previous = painted;
        }
        EXPECT_EQ(previous, 256);
      }
}

TEST_F(WatermarkPageTest, ScreenPagesPerSheetAndImageMatrix) {
  dm.wmPattern = 0;
  dm.pagesPerSheet = 6;  // 16 pages per sheet
  const std::string sixteen = MaskText(*ScreenMask(ScreenSet::kGrey, 0, 16, 600));
  EXPECT_NE(Screen().find(sixteen), std::string::npos);
  // A booklet printed simplex without manual duplex screens as one page per sheet ...
  dm.booklet = 1;
  EXPECT_EQ(Screen().find(sixteen), std::string::npos);
  EXPECT_NE(Screen().find("/XStep 1 /YStep 1\r\n"), std::string::npos);
  // ... but not when it is duplexed by hand or by the printer.
  dm.manualDuplex = 1;
  EXPECT_NE(Screen().find(sixteen), std::string::npos);
  dm.manualDuplex = 0;
  pub().dmDuplex = DMDUP_HORIZONTAL;
  EXPECT_NE(Screen().find(sixteen), std::string::npos);

  // Integer spacing: its own step line (the entry carries its own line end), and nine pages per
  // sheet image a 14-unit cell.
  dm.booklet = 0;
  pdev->bWMIntegerPatternSpace = 1;
  dm.pagesPerSheet = 5;
  EXPECT_NE(Screen().find("/BBox[0 0 16 16]\r\n/XStep 2 /YStep 2\r\n\r\n/PaintProc"), std::string::npos);
  EXPECT_NE(Screen().find("16 16 false [14 0 0 -14 0 14]\r\n"), std::string::npos);
  dm.pagesPerSheet = 3;
  EXPECT_NE(Screen().find("16 16 false [16 0 0 -16 0 16]\r\n"), std::string::npos);
}

TEST_F(WatermarkPageTest, MirroredScaledAndTurnedPagesPlaceTheWatermark) {
  dm.mirrorImage = 1;
  EXPECT_TRUE(First().ends_with("gsave\r\ninitgraphics \r\n[ -1 0 0 1 -1 0 ] concat \r\n"));
  EXPECT_TRUE(Third().starts_with("currentpagedevice /PageSize get aload pop 2 div exch neg 2 div exch translate\r\n"
                                  "QVWMAngle rotate \r\n"));

  dm.scaleFactor = 0.5f;
  EXPECT_BYTES(
      "currentpagedevice /PageSize get aload pop 0.500000 mul exch 1.000000 mul exch 2 div exch 2 div exch \r\n"
      "exch currentpagedevice /PageSize get aload pop pop sub exch\r\n"
      "currentpagedevice /PageSize get aload pop exch pop exch sub translate\r\n"
      "currentpagedevice /PageSize get aload pop 0.500000 mul exch 0.500000 mul exch 2 div neg exch 2 div neg exch \r\n"
      "currentpagedevice /PageSize get aload pop 0.500000 mul exch 0.500000 mul exch rectclip \r\n"
      "currentpagedevice /PageSize get aload pop 2 div exch neg 2 div exch translate\r\n"
      "QVWMAngle rotate \r\n",
      Third().substr(0, Third().find("/printbuff")));
  dm.mirrorImage = 0;
  pub().dmOrientation = DMORIENT_LANDSCAPE;
  EXPECT_NE(Third().find("2 div exch 2 div exch \r\n translate\r\n"), std::string::npos);
  dm.printOnPaper = 1;  // scaled onto other paper: no scaled placement
  EXPECT_TRUE(Third().starts_with("currentpagedevice /PageSize get aload pop 2 div exch 2 div exch translate\r\n"));

  // A turned, scaled page turns inside QVWatermarklast and makes a turned screen.
  const WatermarkPage turned = Page(true);
  DefinitionText first, screen;
  AppendSizeColourAndAngles(turned, first);
  AppendScreenPattern(turned, screen);
  EXPECT_TRUE(first.view().ends_with(
      "gsave\r\ninitgraphics \r\n180 neg rotate currentpagedevice /PageSize get aload pop pop neg 0 translate\r\n "
      "0 currentpagedevice /PageSize get aload pop exch pop neg translate\r\n"));
  EXPECT_TRUE(screen.view().ends_with(">>\r\n180 neg matrix rotate\r\nmakepattern \r\n/QVWMPattern exch def\r\n"));
}

TEST_F(WatermarkPageTest, BookletClosesQVWatermarklastAndDefinesTheTwoHalves) {
  dm.booklet = 1;
  pdev->lPageRec0 = 300;
  pdev->lPageRec4 = 150;
  EXPECT_TRUE(First().starts_with("/WMMatrix [ 0 0 0 0 0 0 ] currentmatrix def\r\n/QVDrawWaterMarkFirst {\r\n"));
  EXPECT_TRUE(First().ends_with("/QVWatermarklast { \r\ngsave\r\nWMMatrix setmatrix \r\ninitgraphics \r\n"));
  const std::string positions =
      "} def \r\n"
      "/QvwatermarkPosition1 { \r\n"
      "currentpagedevice /PageSize get aload pop 2 div exch 2 div exch dup 2 div add translate\r\n"
      " [ 30 15 ] aload pop exch 2 div neg exch 2 div 2 div neg \r\n"
      " [ 30 15 ] aload pop 2 div rectclip \r\n"
      "} def \r\n"
      "/QvwatermarkPosition2 { \r\n"
      "currentpagedevice /PageSize get aload pop exch 2 div exch 2 div 2 div translate\r\n"
      " [ 30 15 ] aload pop exch 2 div neg exch 2 div 2 div neg \r\n"
      " [ 30 15 ] aload pop 2 div rectclip\r\n"
      "} def \r\n"
      "/Qvwatermarkshow { QVWMAngle rotate \r\n";
  EXPECT_BYTES(positions, Third().substr(0, positions.size()));

  // Landscape sheet: the margins change places; the back of a duplex sheet swaps the names
  // unless the side is known; mirrored output mirrors both halves.
  pub().dmOrientation = DMORIENT_LANDSCAPE;
  pub().dmDuplex = DMDUP_VERTICAL;
  pdev->dwPageCount = 1;
  dm.mirrorImage = 1;
  const std::string back = Third();
  EXPECT_NE(back.find("} def \r\n/QvwatermarkPosition2 { \r\n"
                      "currentpagedevice /PageSize get aload pop 2 div exch neg 2 div exch dup 2 div add translate\r\n"
                      " [ 15 30 ] aload pop"),
            std::string::npos);
  EXPECT_NE(back.find("/QvwatermarkPosition1 { \r\n"
                      "currentpagedevice /PageSize get aload pop exch neg 2 div exch 2 div 2 div translate\r\n"),
            std::string::npos);
  pdev->sSideIndicator = 1;
  EXPECT_NE(Third().find("} def \r\n/QvwatermarkPosition1 { \r\n"), std::string::npos);

  // A missing resolution gives an empty clip rather than a division by zero.
  pub().dmPrintQuality = 0;
  EXPECT_NE(Third().find(" [ 0 30 ] aload pop"), std::string::npos);
}

// What the core driver's prolog and the text capture leave in the printer for the procedures:
// the core driver's F, $, mF and (restored) mFS, its font dictionary, and two captured strings,
// the second in the capture's fallback font "(courier)", shown with simulated bold and a slanted
// font matrix.
constexpr std::string_view kPrinterState = R"PS(
/F false def /$ {roll} def
/Pscript_Windows_Font 20 dict def
Pscript_Windows_Font begin
/mF { findfont 6 1 roll pop pop pop exch pop exch Pscript_Windows_Font 3 1 roll put } def
/mFS { makefont Pscript_Windows_Font 3 1 $ put} def
/QVWMText0000000000 (Confi) def /QVfontID0000000000 /Helvetica def
/QVWMText0000000001 (dential) def /QVfontID0000000001 (courier) def
/qvcount 2 def /qvsbused true def /qvshear 0.2 def
)PS";

// Fails with an undefined name when a procedure left something on the operand stack.
constexpr std::string_view kStackIsEmpty = "count 0 ne { procedures-left-operands } if\n";

TEST_F(WatermarkPageTest, DefinitionsRunInGhostscriptAsThePageInvokesThem) {
  ASSERT_TRUE(qv::testing::HaveGhostscript());
  const std::string plain = "QVDrawWaterMarkFirst QVWMAngleForPortrait QVWatermarklast\r\n";
  const std::string booklet =
      "QVDrawWaterMarkFirst QVWMAngleForPortrait QVWatermarklast QvwatermarkPosition1 Qvwatermarkshow  "
      "QVDrawWaterMarkFirst QVWMAngleForLandscape QVWatermarklast QvwatermarkPosition2 Qvwatermarkshow \r\n";
  struct Case {
    const char* what;
    DWORD booklet, colour, mirror, pattern, style;
    float scale;
    bool integer;
  };
  const Case cases[] = {
      {"grey", 0, 0, 0, 0, 0, 1.0f, false},
      {"colour, slanted, mirrored", 0, 5, 1, 4, 2, 1.0f, false},
      {"scaled, integer spacing", 0, 0, 0, 8, 0, 0.75f, true},
      {"booklet", 1, 0, 0, 2, 0, 1.0f, false},
      {"booklet, colour, mirrored", 2, 1, 1, 7, 3, 1.0f, false},
      {"pattern above 8: no mask data", 0, 0, 0, 9, 0, 1.0f, false},
  };
  for (const Case& c : cases) {
    dm.booklet = c.booklet;
    dm.wmColorIndex = c.colour;
    dm.mirrorImage = c.mirror;
    dm.wmPattern = c.pattern;
    dm.wmStyle = c.style;
    dm.scaleFactor = c.scale;
    pdev->bWMIntegerPatternSpace = c.integer;
    pdev->lPageRec0 = c.booklet ? 300 : 0;
    pdev->lPageRec4 = c.booklet ? 300 : 0;
    const std::string& invocation = c.booklet ? booklet : plain;
    // The first page defines the screen; the second page's definitions use it.
    pdev->dwPageCount = 0;
    std::string job = Written() + invocation;
    pdev->dwPageCount = 1;
    job += Written() + invocation;
    EXPECT_TRUE(qv::testing::RunsInGhostscript(kPrinterState, job + std::string(kStackIsEmpty))) << c.what;
  }
}

// A device mode can arrive with numbers no PostScript number carries (from a stored form or an
// application): each is read as its default, the written size is never below 1, and the
// definitions run.
TEST_F(WatermarkPageTest, NumbersOutOfRangeAreReadAsTheirDefaults) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    LONG fontSize;
    float scale;
    DWORD booklet;
    LONG pageWidth, pageHeight;
    int written;
    const char* placement;  // the start of the third text
  };
  constexpr const char* kCentred = "currentpagedevice /PageSize get aload pop 2 div exch 2 div exch translate\r\n";
  const Case cases[] = {
      {"scale NaN", 80, nan, 0, 5100, 6600, 80, kCentred},
      {"scale infinite", 80, inf, 0, 5100, 6600, 80, kCentred},
      {"scale minus infinite", 80, -inf, 0, 5100, 6600, 80, kCentred},
      {"scale 0", 80, 0.0f, 0, 5100, 6600, 80, kCentred},
      {"scale negative", 80, -0.5f, 0, 5100, 6600, 80, kCentred},
      {"scale huge", 80, 1e30f, 0, 5100, 6600, 80, kCentred},
      {"size 0", 0, 1.0f, 0, 5100, 6600, 80, kCentred},
      {"size negative", -40, 1.0f, 0, 5100, 6600, 80, kCentred},
      {"size huge", INT_MAX, 1.0f, 0, 5100, 6600, 80, kCentred},
      {"size 1 at half scale", 1, 0.5f, 0, 5100, 6600, 1,
       "currentpagedevice /PageSize get aload pop 0.500000 mul exch 1.000000 mul exch"},
      {"booklet without a page size", 80, 1.0f, 1, 0, 0, 80, "} def \r\n/QvwatermarkPosition1"},
  };
  const std::string plain = "QVDrawWaterMarkFirst QVWMAngleForPortrait QVWatermarklast\r\n";
  const std::string booklet =
      "QVDrawWaterMarkFirst QVWMAngleForPortrait QVWatermarklast QvwatermarkPosition1 Qvwatermarkshow \r\n";
  dm.wmStyle = 2;  // slanted: the shear is printed too
  for (const Case& c : cases) {
    dm.wmFontSize = c.fontSize;
    dm.scaleFactor = c.scale;
    dm.booklet = c.booklet;
    pdev->lPageWidth = c.pageWidth;
    pdev->lPageHeight = c.pageHeight;
    pdev->lPageRec0 = pdev->lPageRec4 = c.booklet ? 300 : 0;
    const std::string text = Written();
    EXPECT_NE(text.find("/QVWMSize " + std::to_string(c.written) + " def\r\n"), std::string::npos) << c.what;
    EXPECT_TRUE(Third().starts_with(c.placement)) << c.what << "\n" << Third().substr(0, 200);
    EXPECT_EQ(text.find("nan"), std::string::npos) << c.what;
    EXPECT_EQ(text.find("inf"), std::string::npos) << c.what;
    EXPECT_TRUE(qv::testing::RunsInGhostscript(kPrinterState, text + (c.booklet ? booklet : plain) +
                                                                  std::string(kStackIsEmpty)))
        << c.what;
  }
}

TEST_F(WatermarkPageTest, AnEmptyTextIsNoWatermark) {
  EXPECT_TRUE(qv::inject::IsWatermarkPage(&device.devobj, &dm));
  dm.wmText[0] = 0;
  EXPECT_FALSE(qv::inject::IsWatermarkPage(&device.devobj, &dm));
}

// What the core driver's prolog gives the capture and the procedures, and a show that prints
// its string instead of painting it, so that the order of the replayed strings can be read.
constexpr std::string_view kShowPrints = R"PS(
/F false def /$ {roll} def
/Pscript_Windows_Font 20 dict def
Pscript_Windows_Font begin
/mF { findfont 6 1 roll pop pop pop exch pop exch Pscript_Windows_Font 3 1 roll put } def
/mFS { makefont Pscript_Windows_Font 3 1 $ put} def
/rootfont /Helvetica findfont def
/: {gsave} def /; {grestore} def /-M {rmoveto} def /sBdx 1 def /qvshear 0 def
/show { print } def
)PS";

// The strings the text capture stores come back in their order, however many there are.
TEST_F(WatermarkPageTest, EveryCapturedStringIsReplayedWithItsOwnText) {
  ASSERT_TRUE(qv::testing::HaveGhostscript());
  for (int count : {12, 1005}) {
    std::string shows, expected;
    for (int i = 0; i < count; ++i) {
      const std::string word = "w" + std::to_string(i) + " ";
      shows += "(" + word + ") " + (i % 2 == 0 ? "S\n" : "[1 1 1 1 1] xS\n");
      expected += word;
    }
    const std::string page = Written() + std::string(qv::watermark::CaptureDefinitions()) + shows +
                             std::string(qv::watermark::RestoreDefinitions()) +
                             "QVDrawWaterMarkFirst QVWMAngleForPortrait QVWatermarklast\r\n(\\nend\\n) print\n";
    const qv::testing::GhostscriptRun run = qv::testing::RunPostScript(std::string(kShowPrints) + page);
    EXPECT_EQ(run.exitCode, 0) << run.output.substr(0, 2000);
    EXPECT_NE(run.output.find(expected + "\nend\n"), std::string::npos) << count << ": " << run.output.substr(0, 2000);
  }
}

TEST_F(WatermarkPageTest, GhostscriptFailsAProcedureThatIsNotDefined) {
  // The check above is only as good as its failure: a name the definitions do not define fails.
  EXPECT_FALSE(qv::testing::RunsInGhostscript(kPrinterState, Written() + "QVDrawWaterMarkFirst QvwatermarkPosition1\r\n"));
}

}  // namespace
