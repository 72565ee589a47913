#include "watermark/text_capture.h"

#include <algorithm>
#include <iterator>

#include "device_state/oem_pdev.h"
#include "inject/device_facts.h"
#include "inject/fragment.h"
#include "platform/ddk/hooked_calls.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "watermark/stored_names.h"

namespace qv::watermark {
namespace {

constexpr ULONG kWhite = 0xFFFFFF;

// Each shown string is defined under the current generated name and its font's name under the
// current font identifier; the count then moves on. qvsbused records a simulated-bold show,
// qvshear the shear element of the last font matrix. The names are those of stored_names.h.
constexpr std::string_view kCaptureDefinitions =
    "/qvcount 0 def\r\n"
    "/qvsbused false def \r\n"
    "/QVbuffwm (QVWMText0000000000) def\r\n"
    "/QVFontbuff (QVfontID0000000000) def\r\n"
    "/qvsetindex { 1 index 8 (0000000000) putinterval 10 string cvs "
    "1 index 18 2 index length sub 3 -1 roll putinterval } def\r\n"
    "/qvupdatefontid { QVFontbuff qvcount qvsetindex cvn cvlit } def\r\n"
    "/qvupdate { QVbuffwm qvcount qvsetindex cvn cvlit } def \r\n"
    "/qvupdatecount {/qvcount qvcount 1 add def } def \r\n"
    "/qvgetfontid { rootfont /FontName known {qvupdatefontid rootfont /FontName get def}"
    "{qvupdatefontid (courier) def} ifelse } def\r\n"
    "/S {  qvupdate exch def qvgetfontid qvupdatecount } def\r\n"
    "/xS { pop  qvupdate exch def qvgetfontid qvupdatecount } def\r\n"
    "/yS { pop  qvupdate exch def qvgetfontid qvupdatecount } def\r\n"
    "/zS { pop  qvupdate exch def qvgetfontid qvupdatecount } def\r\n"
    "/sB {  qvupdate exch def qvgetfontid qvupdatecount /qvsbused true def } def\r\n"
    "/xsB { pop  qvupdate exch def qvgetfontid qvupdatecount /qvsbused true def } def \r\n"
    "/ysB { pop  qvupdate exch def qvgetfontid qvupdatecount /qvsbused true def } def\r\n"
    "/mFS { dup 2 get /qvshear exch def makefont Pscript_Windows_Font 3 1 $ put} def \r\n";

// The core driver's own definitions of the same procedures.
constexpr std::string_view kRestoreDefinitions =
    "/S { show } def /xS { xshow } def /yS { yshow } def /zS { xyshow } def\r\n"
    "/sB {1 copy 2 copy : sBdx 0 -M S ; : 0 sBdx -M S ; : sBdx sBdx -M S ; S} def\r\n"
    "/xsB { 2 copy 2 copy 2 copy : sBdx 0 -M xS ; : 0 sBdx -M xS ; : sBdx sBdx -M xS ; xS} def\r\n"
    " /ysB {2 copy 2 copy 2 copy : sBdx 0 -M yS ; : 0 sBdx -M yS ; : sBdx sBdx -M yS ; yS} def\r\n"
    "/mFS { makefont Pscript_Windows_Font 3 1 $ put} def \r\n";

// Both are written whole, each in one write; these are the buffers the texts are made in.
using CaptureText = qv::inject::Fragment<1500>;
using RestoreText = qv::inject::Fragment<1000>;
static_assert(kCaptureDefinitions.size() <= CaptureText::kCapacity);
static_assert(kRestoreDefinitions.size() <= RestoreText::kCapacity);
static_assert(kCaptureDefinitions.find(kStoredTextName) != std::string_view::npos);
static_assert(kCaptureDefinitions.find(kStoredFontName) != std::string_view::npos);
static_assert(kCaptureDefinitions.find(kSetIndexDefinition) != std::string_view::npos);

template <typename Text>
void WriteWhole(OEMPDev* pdev, DEVOBJ* pdevobj, std::string_view definitions) {
  Text text;
  text.Append(definitions);
  qv::inject::WriteThroughHelper(pdev->pOEMHelp, pdevobj, text);
}

// UTF-16 units of the watermark text, never past its buffer.
DWORD WatermarkTextUnits(const OEMDevMode& devmode) {
  const WCHAR* begin = std::begin(devmode.wmText);
  const WCHAR* end = std::end(devmode.wmText);
  return static_cast<DWORD>(std::find(begin, end, WCHAR{0}) - begin);
}

}  // namespace

std::string_view CaptureDefinitions() { return kCaptureDefinitions; }
std::string_view RestoreDefinitions() { return kRestoreDefinitions; }

BOOL WatermarkTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                      BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  DEVOBJ* pdevobj = pso != nullptr ? static_cast<DEVOBJ*>(pso->dhpdev) : nullptr;
  OEMPDev* pdev = qv::inject::PDevOf(pdevobj);
  if (pdev == nullptr || pdev->pfnCoreDDI[kCoreTextOut] == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  const auto coreTextOut = FromPFN<PFN_DrvTextOut>(pdev->pfnCoreDDI[kCoreTextOut]);

  // With text as black the core driver always gets a copy of the brush; the caller's brush
  // is never changed.
  BRUSHOBJ blackBrush{};
  BRUSHOBJ* foreground = pboFore;
  if (pdev->bTextAsBlack != 0 && pboFore != nullptr) {
    blackBrush = *pboFore;
    if (pdev->bTextAsBlack == 1 && prclOpaque == nullptr && prclExtra == nullptr && blackBrush.iSolidColor != kWhite) {
      blackBrush.iSolidColor = 0;
    }
    foreground = &blackBrush;
  }

  const OEMDevMode* devmode = pdev->pDM;
  const bool capturing = pdev->bInTextCapture == 1 && devmode != nullptr && qv::inject::IsWatermarkPage(pdevobj, devmode);
  if (capturing) {
    const DWORD glyphs = pstro != nullptr ? pstro->cGlyphs : 0;
    // A string given by glyph index may carry one glyph more than the text has units.
    DWORD expected = WatermarkTextUnits(*devmode);
    if (pdev->bGlyphIndexText == 1 && glyphs != expected) ++expected;
    if (pstro != nullptr && (pstro->flAccel & SO_GLYPHINDEX_TEXTOUT) != 0) pdev->bGlyphIndexText = 1;

    if (pdev->dwCapturedGlyphs == 0) WriteWhole<CaptureText>(pdev, pdevobj, kCaptureDefinitions);
    pdev->dwCapturedGlyphs += glyphs;

    const BOOL result = coreTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, foreground, pboOpaque, pptlOrg, mix);
    if (pdev->dwCapturedGlyphs >= expected) {
      pdev->bInTextCapture = 0;
      pdev->dwCapturedGlyphs = 0;
      pdev->bGlyphIndexText = 0;
      WriteWhole<RestoreText>(pdev, pdevobj, kRestoreDefinitions);
    }
    return result;
  }
  return coreTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, foreground, pboOpaque, pptlOrg, mix);
}

}  // namespace qv::watermark
