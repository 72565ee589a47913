#include "frame/hooks.h"

#include <new>

#include "hooks/document_hooks.h"
#include "hooks/image_hooks.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "watermark/text_capture.h"

namespace {

// A surface's device; null when it has none (an engine bitmap says so with null or -1).
DEVOBJ* DeviceOf(SURFOBJ* pso) {
  if (pso == nullptr || pso->dhpdev == INVALID_HANDLE_VALUE) return nullptr;
  return static_cast<DEVOBJ*>(pso->dhpdev);
}

// A copy or stretch may draw from the device onto an engine bitmap, whose surface has no
// device; the source then names it.
DEVOBJ* DeviceOf(SURFOBJ* psoDest, SURFOBJ* psoSrc) {
  DEVOBJ* device = DeviceOf(psoDest);
  return device != nullptr ? device : DeviceOf(psoSrc);
}

// The core driver's implementation of `call` for the device, or null (last error set).
template <typename F>
F CoreImplementation(DEVOBJ* pdevobj, CoreDDI call) {
  const auto* pdev = pdevobj != nullptr ? static_cast<const OEMPDev*>(pdevobj->pdevOEM) : nullptr;
  if (pdev == nullptr || pdev->pfnCoreDDI[call] == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return FromPFN<F>(pdev->pfnCoreDDI[call]);
}

const OEMPDev* PDevOf(DEVOBJ* pdevobj) { return static_cast<const OEMPDev*>(pdevobj->pdevOEM); }

// Runs a hook's work so that running out of memory fails the hook (FALSE with
// ERROR_NOT_ENOUGH_MEMORY) instead of raising into the core driver. Nothing else is caught: the
// plug-in's work in these hooks raises nothing else, and what the core driver's own
// implementation raises, called from inside, stays the core driver's to see.
template <typename Work>
BOOL Shielded(Work&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // namespace

// The watermark text capture finds the device and calls the core driver itself.
BOOL OEMTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  return Shielded([&] {
    return qv::watermark::WatermarkTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg,
                                           mix);
  });
}

BOOL OEMStartPage(SURFOBJ* pso) { return qv::hooks::StartPageHook(pso); }

ULONG OEMEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  return qv::hooks::EscapeHook(pso, iEsc, cjIn, pvIn, cjOut, pvOut);
}

BOOL OEMStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  return qv::hooks::StartDocHook(pso, pwszDocName, dwJobId);
}

BOOL OEMEndDoc(SURFOBJ* pso, FLONG fl) { return qv::hooks::EndDocHook(pso, fl); }

BOOL OEMCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
  DEVOBJ* device = DeviceOf(psoDest, psoSrc);
  auto core = CoreImplementation<PFN_DrvCopyBits>(device, kCoreCopyBits);
  if (!core) return FALSE;
  return Shielded([&] {
    const qv::hooks::ImageSource source(PDevOf(device), psoSrc, psoDest);
    return core(psoDest, source.surface(), pco, pxlo, prclDest, pptlSrc);
  });
}

BOOL OEMBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  DEVOBJ* device = DeviceOf(psoTrg, psoSrc);
  auto core = CoreImplementation<PFN_DrvBitBlt>(device, kCoreBitBlt);
  if (!core) return FALSE;
  return Shielded([&] {
    const qv::hooks::ImageSource source(PDevOf(device), psoSrc, psoTrg);
    return core(psoTrg, source.surface(), psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  });
}

BOOL OEMStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  DEVOBJ* device = DeviceOf(psoDest, psoSrc);
  auto core = CoreImplementation<PFN_DrvStretchBlt>(device, kCoreStretchBlt);
  if (!core) return FALSE;
  return Shielded([&] {
    const qv::hooks::ImageSource source(PDevOf(device), psoSrc, psoDest);
    return core(psoDest, source.surface(), psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
  });
}

BOOL OEMStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                      POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  DEVOBJ* device = DeviceOf(psoDest, psoSrc);
  auto core = CoreImplementation<PFN_DrvStretchBltROP>(device, kCoreStretchBltROP);
  if (!core) return FALSE;
  return Shielded([&] {
    const qv::hooks::ImageSource source(PDevOf(device), psoSrc, psoDest);
    return core(psoDest, source.surface(), psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode,
                pbo, rop4);
  });
}

// The plug-in answers the passthrough question itself; the core driver is not asked.
BOOL OEMQueryDeviceSupport(SURFOBJ* pso, XLATEOBJ* /*pxlo*/, XFORMOBJ* /*pxo*/, ULONG iType, ULONG /*cjIn*/,
                           PVOID /*pvIn*/, ULONG /*cjOut*/, PVOID /*pvOut*/) {
  return Shielded([&] { return qv::hooks::QueryDeviceSupport(pso, iType); });
}

namespace qv::frame {

DRVFN kHookTable[kCoreDDICount] = {
    {kHookedCallIndex[kCoreTextOut], ToPFN(&OEMTextOut)},
    {kHookedCallIndex[kCoreStartPage], ToPFN(&OEMStartPage)},
    {kHookedCallIndex[kCoreEscape], ToPFN(&OEMEscape)},
    {kHookedCallIndex[kCoreStartDoc], ToPFN(&OEMStartDoc)},
    {kHookedCallIndex[kCoreEndDoc], ToPFN(&OEMEndDoc)},
    {kHookedCallIndex[kCoreCopyBits], ToPFN(&OEMCopyBits)},
    {kHookedCallIndex[kCoreBitBlt], ToPFN(&OEMBitBlt)},
    {kHookedCallIndex[kCoreStretchBlt], ToPFN(&OEMStretchBlt)},
    {kHookedCallIndex[kCoreStretchBltROP], ToPFN(&OEMStretchBltROP)},
    {kHookedCallIndex[kCoreQueryDeviceSupport], ToPFN(&OEMQueryDeviceSupport)},
};

}  // namespace qv::frame
