#include "host/drawing_calls.h"

#include <cstdio>
#include <iterator>

#include "host/bitmap_drawing.h"
#include "host/prolog.h"
#include "platform/ddk/hooked_calls.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "support/postscript_text.h"

namespace qv::host {
namespace {

void WriteOut(SURFOBJ* pso, std::string_view text) {
  auto* pdevobj = pso != nullptr ? static_cast<DEVOBJ*>(pso->dhpdev) : nullptr;
  if (pdevobj == nullptr || pdevobj->pDrvProcs == nullptr || pdevobj->pDrvProcs->DrvWriteSpoolBuf == nullptr) return;
  pdevobj->pDrvProcs->DrvWriteSpoolBuf(pdevobj, const_cast<char*>(text.data()), static_cast<DWORD>(text.size()));
}

BOOL TextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) {
  if (pstro == nullptr || pstro->pwszOrg == nullptr) return FALSE;
  const std::u16string_view text(pstro->pwszOrg, pstro->cGlyphs);
  std::string line = "(" + qv::support::PostScriptStringBody(qv::text::ToUtf8(text)) + ") S\n";
  WriteOut(pso, line);
  return TRUE;
}
BOOL StartPage(SURFOBJ*) { return TRUE; }
ULONG Escape(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID) { return 0; }
BOOL StartDoc(SURFOBJ*, LPWSTR, DWORD) { return TRUE; }
BOOL EndDoc(SURFOBJ*, FLONG) { return TRUE; }
// A bitmap drawn by any of the image calls becomes an image of the page (bitmap_drawing.h).
BOOL CopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ*, XLATEOBJ*, RECTL* prclDest, POINTL* pptlSrc) {
  if (prclDest == nullptr) return FALSE;
  const POINTL at = pptlSrc != nullptr ? *pptlSrc : POINTL{0, 0};
  const RECTL src{at.x, at.y, at.x + (prclDest->right - prclDest->left), at.y + (prclDest->bottom - prclDest->top)};
  return DrawBitmap(psoDest, psoSrc, prclDest, &src);
}
// Without a source the call fills with a brush, which nothing the host prints draws: done.
BOOL BitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc,
            POINTL*, BRUSHOBJ*, POINTL*, ROP4) {
  if (psoSrc == nullptr) return TRUE;
  return CopyBits(psoTrg, psoSrc, pco, pxlo, prclTrg, pptlSrc);
}
BOOL StretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                RECTL* prclDest, RECTL* prclSrc, POINTL*, ULONG) {
  return DrawBitmap(psoDest, psoSrc, prclDest, prclSrc);
}
BOOL StretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                   RECTL* prclDest, RECTL* prclSrc, POINTL*, ULONG, BRUSHOBJ*, DWORD) {
  return DrawBitmap(psoDest, psoSrc, prclDest, prclSrc);
}
BOOL QueryDeviceSupport(SURFOBJ*, XLATEOBJ*, XFORMOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID) { return FALSE; }

DRVFN g_functions[] = {
    {INDEX_DrvTextOut, ToPFN(&TextOut)},
    {INDEX_DrvStartPage, ToPFN(&StartPage)},
    {INDEX_DrvEscape, ToPFN(&Escape)},
    {INDEX_DrvStartDoc, ToPFN(&StartDoc)},
    {INDEX_DrvEndDoc, ToPFN(&EndDoc)},
    {INDEX_DrvCopyBits, ToPFN(&CopyBits)},
    {INDEX_DrvBitBlt, ToPFN(&BitBlt)},
    {INDEX_DrvStretchBlt, ToPFN(&StretchBlt)},
    {INDEX_DrvStretchBltROP, ToPFN(&StretchBltROP)},
    {INDEX_DrvQueryDeviceSupport, ToPFN(&QueryDeviceSupport)},
};

// The watermark text follows; the capture ends by itself once the text's glyphs have passed
// (escape 3885 would also end the watermark for the rest of the job).
constexpr ULONG kEscapeCaptureOn = 3884;

}  // namespace

const DRVENABLEDATA& HostDrawingCalls() {
  static const DRVENABLEDATA data{DDI_DRIVER_VERSION_NT5, static_cast<ULONG>(std::size(g_functions)), g_functions};
  return data;
}

std::string PostScriptFontFor(std::u16string_view name, bool bold) {
  std::string base = "Helvetica";
  if (qv::text::EqualsNoCase(name, u"Times New Roman") || qv::text::EqualsNoCase(name, u"Times")) base = "Times";
  if (qv::text::EqualsNoCase(name, u"Courier New") || qv::text::EqualsNoCase(name, u"Courier")) base = "Courier";
  if (base == "Times") return bold ? "Times-Bold" : "Times-Roman";
  return bold ? base + "-Bold" : base;
}

void DrawWatermarkText(const DRVENABLEDATA& hooks, SURFOBJ& surface, const OEMDevMode& settings, double pageWidth,
                       double pageLength, const std::function<void(std::string_view)>& write) {
  auto find = [&](ULONG index) -> PFN {
    for (ULONG i = 0; i < hooks.c; ++i) {
      if (hooks.pdrvfn[i].iFunc == index) return hooks.pdrvfn[i].pfn;
    }
    return nullptr;
  };
  const auto escape = FromPFN<PFN_DrvEscape>(find(INDEX_DrvEscape));
  const auto textOut = FromPFN<PFN_DrvTextOut>(find(INDEX_DrvTextOut));
  if (escape == nullptr || textOut == nullptr) return;
  std::u16string text(qv::text::View(settings.wmText));
  if (text.empty()) return;

  const int size = settings.wmFontSize > 0 ? settings.wmFontSize : 80;
  char selection[200];
  std::snprintf(selection, sizeof selection, "%d /%s QVfontsel %.0f %.0f moveto\n", size,
                PostScriptFontFor(qv::text::View(settings.wmFontName), false).c_str(), pageWidth / 2, pageLength / 2);
  escape(&surface, kEscapeCaptureOn, 0, nullptr, 0, nullptr);
  write(std::string(kEnterHost) + " " + selection);
  STROBJ string{};
  string.cGlyphs = static_cast<ULONG>(text.size());
  string.pwszOrg = text.data();
  BRUSHOBJ brush{};
  textOut(&surface, &string, nullptr, nullptr, nullptr, nullptr, &brush, nullptr, nullptr, 0x0D0D);
  write(kLeaveHost);
}

}  // namespace qv::host
