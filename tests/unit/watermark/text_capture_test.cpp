// The DrvTextOut hook: text as black, the capture of the watermark's text and the restore of
// the core driver's show procedures; directly with a device of the test's own, and through the
// plug-in module's hook table.
#include "watermark/text_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device_state/oem_pdev.h"
#include "platform/ddk/hooked_calls.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "support/bytes.h"
#include "support/fake_core_driver.h"
#include "support/ghostscript.h"
#include "support/temp_machine.h"
#include "support/test_core_driver.h"

namespace {

using qv::testing::FakeDevice;
using qv::testing::FakeDriverPS;
using qv::watermark::WatermarkTextOut;

constexpr std::string_view kCapture =
    "/qvcount 0 def\r\n"
    "/qvsbused false def \r\n"
    "/QVbuffwm (QVWMText0000000000) def\r\n"
    "/QVFontbuff (QVfontID0000000000) def\r\n"
    "/qvsetindex { 1 index 8 (0000000000) putinterval 10 string cvs 1 index 18 2 index length sub 3 -1 roll "
    "putinterval } def\r\n"
    "/qvupdatefontid { QVFontbuff qvcount qvsetindex cvn cvlit } def\r\n"
    "/qvupdate { QVbuffwm qvcount qvsetindex cvn cvlit } def \r\n"
    "/qvupdatecount {/qvcount qvcount 1 add def } def \r\n"
    "/qvgetfontid { rootfont /FontName known {qvupdatefontid rootfont /FontName get def}{qvupdatefontid (courier) def} "
    "ifelse } def\r\n"
    "/S {  qvupdate exch def qvgetfontid qvupdatecount } def\r\n"
    "/xS { pop  qvupdate exch def qvgetfontid qvupdatecount } def\r\n"
    "/yS { pop  qvupdate exch def qvgetfontid qvupdatecount } def\r\n"
    "/zS { pop  qvupdate exch def qvgetfontid qvupdatecount } def\r\n"
    "/sB {  qvupdate exch def qvgetfontid qvupdatecount /qvsbused true def } def\r\n"
    "/xsB { pop  qvupdate exch def qvgetfontid qvupdatecount /qvsbused true def } def \r\n"
    "/ysB { pop  qvupdate exch def qvgetfontid qvupdatecount /qvsbused true def } def\r\n"
    "/mFS { dup 2 get /qvshear exch def makefont Pscript_Windows_Font 3 1 $ put} def \r\n";

constexpr std::string_view kRestore =
    "/S { show } def /xS { xshow } def /yS { yshow } def /zS { xyshow } def\r\n"
    "/sB {1 copy 2 copy : sBdx 0 -M S ; : 0 sBdx -M S ; : sBdx sBdx -M S ; S} def\r\n"
    "/xsB { 2 copy 2 copy 2 copy : sBdx 0 -M xS ; : 0 sBdx -M xS ; : sBdx sBdx -M xS ; xS} def\r\n"
    " /ysB {2 copy 2 copy 2 copy : sBdx 0 -M yS ; : 0 sBdx -M yS ; : sBdx sBdx -M yS ; yS} def\r\n"
    "/mFS { makefont Pscript_Windows_Font 3 1 $ put} def \r\n";

// What the core driver's DrvTextOut saw.
struct CoreTextOut {
  BRUSHOBJ* brush;
  std::optional<ULONG> colour;  // of that brush
  size_t spooledBefore;         // bytes spooled when it was called
};

struct CoreRecorder {
  FakeDriverPS* driver = nullptr;
  std::vector<CoreTextOut> calls;
};
CoreRecorder* recorder = nullptr;

BOOL RecordingTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ* pboFore, BRUSHOBJ*, POINTL*,
                      MIX) {
  recorder->calls.push_back({pboFore, pboFore ? std::optional<ULONG>(pboFore->iSolidColor) : std::nullopt,
                             recorder->driver->spooled.size()});
  return 0x4242;
}

// A device whose watermark capture is on, on page 1 of 3 of a job not spooled raw, with a
// watermark text of 10 units.
class TextCaptureTest : public ::testing::Test {
 protected:
  TextCaptureTest() {
    recorder = &core_;
    core_.driver = &driver_;
    device_.devobj.pdevOEM = pdev_.get();
    pdev_->pOEMHelp = &driver_;
    pdev_->pDM = devmode_.get();
    pdev_->pfnCoreDDI[kCoreTextOut] = ToPFN(&RecordingTextOut);
    pdev_->bInTextCapture = 1;
    pdev_->sPageKind = 1;
    pdev_->iSpoolDatatype = 1;
    pdev_->dwDocPageCount = 3;
    pdev_->dwPageNumber = 1;
    devmode_->wmEnabled = 1;
    std::u16string_view text = u"CONFIDENT!";
    text.copy(devmode_->wmText, text.size());
    surface_.dhpdev = &device_.devobj;
  }
  ~TextCaptureTest() override { recorder = nullptr; }

  BOOL TextOut(ULONG glyphs, FLONG accel = 0, BRUSHOBJ* brush = nullptr, RECTL* opaque = nullptr,
               RECTL* extra = nullptr) {
    STROBJ string{};
    string.cGlyphs = glyphs;
    string.flAccel = accel;
    return WatermarkTextOut(&surface_, &string, nullptr, nullptr, extra, opaque, brush, nullptr, nullptr, 0x0D0D);
  }

  CoreRecorder core_;
  FakeDriverPS driver_;
  FakeDevice device_;
  std::unique_ptr<OEMPDev> pdev_ = std::make_unique<OEMPDev>();
  std::unique_ptr<OEMDevMode> devmode_ = std::make_unique<OEMDevMode>();
  SURFOBJ surface_{};
};

TEST_F(TextCaptureTest, TextAsBlackBlackensColouredTextWithoutRectangles) {
  pdev_->bInTextCapture = 0;
  constexpr ULONG kRed = 0x0000FF, kWhite = 0xFFFFFF;
  RECTL rect{0, 0, 10, 10};
  const struct {
    BOOL textAsBlack;
    ULONG colour;
    bool opaque, extra;
    ULONG seen;
  } cases[] = {
      {1, kRed, false, false, 0},       {1, kWhite, false, false, kWhite}, {1, 0x123456, false, false, 0},
      {1, kRed, true, false, kRed},     {1, kRed, false, true, kRed},      {0, kRed, false, false, kRed},
  };
  for (const auto& c : cases) {
    pdev_->bTextAsBlack = c.textAsBlack;
    BRUSHOBJ brush{c.colour, nullptr, 0};
    core_.calls.clear();
    EXPECT_EQ(TextOut(4, 0, &brush, c.opaque ? &rect : nullptr, c.extra ? &rect : nullptr), 0x4242);
    ASSERT_EQ(core_.calls.size(), 1u);
    EXPECT_EQ(core_.calls[0].colour, c.seen) << std::hex << c.colour << " opaque " << c.opaque << " extra " << c.extra;
    EXPECT_EQ(brush.iSolidColor, c.colour) << "the caller's brush is not changed";
    // Without text as black the caller's own brush goes on.
    EXPECT_EQ(core_.calls[0].brush == &brush, c.textAsBlack == 0);
  }
  // No brush: none goes on.
  pdev_->bTextAsBlack = 1;
  core_.calls.clear();
  TextOut(4);
  ASSERT_EQ(core_.calls.size(), 1u);
  EXPECT_EQ(core_.calls[0].brush, nullptr);
  EXPECT_TRUE(driver_.spooled.empty());
}

// A 10-unit watermark drawn in calls of 6 and 4 glyphs: the capture definitions once, in front
// of the first call; the restore after the second; later text passes untouched.
TEST_F(TextCaptureTest, CaptureDefinitionsBeforeTheFirstCallAndRestoreAfterTheLast) {
  EXPECT_EQ(TextOut(6), 0x4242);
  EXPECT_BYTES(kCapture, driver_.spooled);
  EXPECT_EQ(pdev_->dwCapturedGlyphs, 6u);
  EXPECT_EQ(TextOut(4), 0x4242);
  EXPECT_BYTES(std::string(kCapture) + std::string(kRestore), driver_.spooled);
  EXPECT_EQ(driver_.spoolWrites, 2);
  ASSERT_EQ(core_.calls.size(), 2u);
  EXPECT_EQ(core_.calls[0].spooledBefore, kCapture.size());
  EXPECT_EQ(core_.calls[1].spooledBefore, kCapture.size()) << "the restore follows the call";
  EXPECT_EQ(pdev_->bInTextCapture, 0);
  EXPECT_EQ(pdev_->dwCapturedGlyphs, 0u);

  TextOut(10);
  EXPECT_EQ(driver_.spoolWrites, 2);
  EXPECT_EQ(core_.calls.size(), 3u);
}

TEST_F(TextCaptureTest, NothingIsWrittenWhileCaptureIsOffOrThePageHasNoWatermark) {
  const struct {
    const char* name;
    BOOL capture;
    DWORD wmEnabled;
    SHORT pageKind;
    DWORD spoolDatatype;
    std::u16string_view text;
  } cases[] = {
      {"capture off", 0, 1, 1, 1, u"CONFIDENT!"},
      {"watermark off", 1, 0, 1, 1, u"CONFIDENT!"},
      {"no page record", 1, 1, 0, 1, u"CONFIDENT!"},
      {"spooled raw", 1, 1, 1, 2, u"CONFIDENT!"},
      // No watermark, so the application's text that follows is not taken for one.
      {"empty watermark text", 1, 1, 1, 1, u""},
  };
  for (const auto& c : cases) {
    pdev_->bInTextCapture = c.capture;
    devmode_->wmEnabled = c.wmEnabled;
    pdev_->sPageKind = c.pageKind;
    pdev_->iSpoolDatatype = c.spoolDatatype;
    std::fill(std::begin(devmode_->wmText), std::end(devmode_->wmText), u'\0');
    c.text.copy(devmode_->wmText, c.text.size());
    core_.calls.clear();
    EXPECT_EQ(TextOut(10, SO_GLYPHINDEX_TEXTOUT), 0x4242) << c.name;
    EXPECT_EQ(core_.calls.size(), 1u) << c.name;
    EXPECT_TRUE(driver_.spooled.empty()) << c.name;
    EXPECT_EQ(pdev_->dwCapturedGlyphs, 0u) << c.name;
    EXPECT_EQ(pdev_->bGlyphIndexText, 0) << c.name;
    EXPECT_EQ(pdev_->bInTextCapture, c.capture) << c.name;
  }
}

// Once a string given by glyph index has been seen, a call whose glyph count differs from the
// text's length expects one glyph more. A call's own flag counts from the next call on.
TEST_F(TextCaptureTest, GlyphIndexTextExpectsOneGlyphMore) {
  constexpr FLONG kIndex = SO_GLYPHINDEX_TEXTOUT;
  const struct {
    const char* name;
    std::vector<std::pair<ULONG, FLONG>> calls;  // glyphs and accelerator flags of each call
    size_t restoredAfter;                        // calls made when the restore is written
  } cases[] = {
      {"one call of 10", {{10, kIndex}}, 1},
      {"6 then 4 waits for an 11th", {{6, kIndex}, {4, kIndex}, {1, kIndex}}, 3},
      {"6 then 5", {{6, kIndex}, {5, kIndex}}, 2},
      {"6 then 10: the count equals the text", {{6, kIndex}, {10, kIndex}}, 2},
      {"characters, then glyph indexes", {{6, 0}, {4, kIndex}}, 2},
      {"characters only", {{6, 0}, {4, 0}}, 2},
  };
  for (const auto& c : cases) {
    driver_.spooled.clear();
    pdev_->bInTextCapture = 1;
    size_t made = 0;
    for (const auto& [glyphs, accel] : c.calls) {
      ++made;
      TextOut(glyphs, accel);
      const bool restored = driver_.spooled.size() > kCapture.size();
      EXPECT_EQ(restored, made >= c.restoredAfter) << c.name << ", call " << made;
    }
    EXPECT_BYTES(std::string(kCapture) + std::string(kRestore), driver_.spooled);
    EXPECT_EQ(pdev_->bGlyphIndexText, 0) << c.name;
  }
}

TEST_F(TextCaptureTest, WithoutDeviceStateOrCoreDriverNothingIsCalled) {
  SURFOBJ noDevice{};
  SetLastError(0);
  EXPECT_EQ(WatermarkTextOut(&noDevice, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
            FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(WatermarkTextOut(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), FALSE);

  pdev_->pfnCoreDDI[kCoreTextOut] = nullptr;
  SetLastError(0);
  EXPECT_EQ(TextOut(10), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_TRUE(core_.calls.empty());
  EXPECT_TRUE(driver_.spooled.empty());
  EXPECT_EQ(pdev_->dwCapturedGlyphs, 0u);
}

// The capture stores what the core driver shows and the restore puts the showing back, in
// Ghostscript, with the core driver's prolog names played by the test.
TEST(TextCaptureInGhostscript, StringsAreStoredThenShownAgain) {
  constexpr std::string_view kProlog =
      "/rootfont /Helvetica findfont def\n"
      "/Pscript_Windows_Font 10 dict def\n"
      "/$ { roll } bind def /: { gsave } bind def /; { grestore } bind def /-M { rmoveto } bind def\n"
      "/sBdx 2 def\n"
      "rootfont 12 scalefont setfont 72 72 moveto\n";
  const std::string program =
      std::string(kCapture) +
            "(CONF) S (ID) [7 7] xS (EN) [7 7] yS (T) [7 7] zS (!!) sB\n"
            "/QVx rootfont [80 0 27.2 80 0 0] mFS\n"
            "qvcount 5 ne { qvcount-is-not-5 } if\n"
            "QVWMText0000000000 (CONF) ne QVWMText0000000001 (ID) ne or QVWMText0000000004 (!!) ne or "
            "{ strings-not-stored } if\n"
            "QVfontID0000000000 /Helvetica ne QVfontID0000000004 /Helvetica ne or { font-not-stored } if\n"
            "qvsbused not { bold-not-recorded } if qvshear 27.2 ne { shear-not-kept } if\n"
            "Pscript_Windows_Font /QVx known not { font-not-made } if\n" +
            std::string(kRestore) +
            "currentpoint pop (CONF) S currentpoint pop eq { show-did-not-move } if\n"
            "(ID) [7 7] xS (EN) [7 7] yS (T) [7 7] zS (!!) sB (ab) [7 7] xsB (cd) [7 7] ysB\n"
            "qvcount 5 ne { restored-procedures-still-store } if\n"
            "/QVy rootfont [10 0 0 10 0 0] mFS Pscript_Windows_Font /QVy known not { font-not-made } if\n"
            "count 0 ne { operand-stack-not-empty } if\n";
  EXPECT_TRUE(qv::testing::RunsInGhostscript(kProlog, program));
}

// Through the module: the core driver calls the hook from the table that EnableDriver gave it.
class TextCaptureModuleTest : public qv::testing::MachineTest {
 protected:
  TextCaptureModuleTest()
      : printer_(qv::testing::InstallSamplePrinter(*machine_)), module_(QV_PLUGIN_MODULE), core_(module_) {
    device_.OpenPrinter(printer_);
  }
  ~TextCaptureModuleTest() override { core_.DisableDevice(device_); }

  std::u16string printer_;
  qv::testing::PluginModule module_;
  qv::testing::TestCoreDriver core_;
  FakeDevice device_;
};

TEST_F(TextCaptureModuleTest, TheTextOutHookCapturesTheWatermark) {
  ASSERT_TRUE(module_.Loaded());
  ASSERT_EQ(core_.EnableDevice(device_), S_OK);
  OEMPDev* pdev = core_.Record(device_);
  pdev->bTextAsBlack = 0;
  pdev->bInTextCapture = 1;
  pdev->sPageKind = 2;
  pdev->iSpoolDatatype = 1;
  pdev->dwDocPageCount = 1;
  pdev->dwPageNumber = 1;
  pdev->pDM->wmEnabled = 1;
  std::u16string_view text = u"DRAFT";
  text.copy(pdev->pDM->wmText, text.size());
  pdev->pDM->wmText[text.size()] = 0;

  SURFOBJ surface{};
  surface.dhpdev = &device_.devobj;
  STROBJ string{};
  string.cGlyphs = 5;
  BRUSHOBJ brush{0x0000FF, nullptr, 0};
  const auto textOut = FromPFN<PFN_DrvTextOut>(core_.hooks.pdrvfn[0].pfn);
  qv::testing::RecordedCoreCalls().clear();
  EXPECT_EQ(textOut(&surface, &string, nullptr, nullptr, nullptr, nullptr, &brush, nullptr, nullptr, 0x0D0D),
            (BOOL)qv::testing::kCoreAnswer);
  EXPECT_BYTES(std::string(kCapture) + std::string(kRestore), core_.services.spooled);
  EXPECT_EQ(pdev->bInTextCapture, 0);
  const auto& calls = qv::testing::RecordedCoreCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].index, INDEX_DrvTextOut);
  EXPECT_EQ(calls[0].args[1], reinterpret_cast<ULONG_PTR>(&string));
  EXPECT_EQ(calls[0].args[6], reinterpret_cast<ULONG_PTR>(&brush));

  // Capture over: the next text passes with nothing written.
  EXPECT_EQ(textOut(&surface, &string, nullptr, nullptr, nullptr, nullptr, &brush, nullptr, nullptr, 0x0D0D),
            (BOOL)qv::testing::kCoreAnswer);
  EXPECT_EQ(core_.services.spoolWrites, 2);
  EXPECT_EQ(calls.size(), 2u);
}

}  // namespace
