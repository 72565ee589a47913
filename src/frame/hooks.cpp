#include "frame/hooks.h"

#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "watermark/text_capture.h"

namespace {

DEVOBJ* DeviceOf(SURFOBJ* pso) { return pso != nullptr ? static_cast<DEVOBJ*>(pso->dhpdev) : nullptr; }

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

}  // namespace

// The watermark text capture finds the device and calls the core driver itself.
BOOL OEMTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  return qv::watermark::WatermarkTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg,
                                         mix);
}

BOOL OEMStartPage(SURFOBJ* pso) {
  auto core = CoreImplementation<PFN_DrvStartPage>(DeviceOf(pso), kCoreStartPage);
  return core ? core(pso) : FALSE;
}

ULONG OEMEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  auto core = CoreImplementation<PFN_DrvEscape>(DeviceOf(pso), kCoreEscape);
  return core ? core(pso, iEsc, cjIn, pvIn, cjOut, pvOut) : 0;
}

BOOL OEMStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  auto core = CoreImplementation<PFN_DrvStartDoc>(DeviceOf(pso), kCoreStartDoc);
  return core ? core(pso, pwszDocName, dwJobId) : FALSE;
}

BOOL OEMEndDoc(SURFOBJ* pso, FLONG fl) {
  auto core = CoreImplementation<PFN_DrvEndDoc>(DeviceOf(pso), kCoreEndDoc);
  return core ? core(pso, fl) : FALSE;
}

BOOL OEMCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
  auto core = CoreImplementation<PFN_DrvCopyBits>(DeviceOf(psoDest, psoSrc), kCoreCopyBits);
  return core ? core(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc) : FALSE;
}

BOOL OEMBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  auto core = CoreImplementation<PFN_DrvBitBlt>(DeviceOf(psoTrg, psoSrc), kCoreBitBlt);
  return core ? core(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4) : FALSE;
}

BOOL OEMStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  auto core = CoreImplementation<PFN_DrvStretchBlt>(DeviceOf(psoDest, psoSrc), kCoreStretchBlt);
  return core ? core(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode)
              : FALSE;
}

BOOL OEMStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                      POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  auto core = CoreImplementation<PFN_DrvStretchBltROP>(DeviceOf(psoDest, psoSrc), kCoreStretchBltROP);
  return core ? core(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode,
                     pbo, rop4)
              : FALSE;
}

BOOL OEMQueryDeviceSupport(SURFOBJ* pso, XLATEOBJ* pxlo, XFORMOBJ* pxo, ULONG iType, ULONG cjIn, PVOID pvIn,
                           ULONG cjOut, PVOID pvOut) {
  auto core = CoreImplementation<PFN_DrvQueryDeviceSupport>(DeviceOf(pso), kCoreQueryDeviceSupport);
  return core ? core(pso, pxlo, pxo, iType, cjIn, pvIn, cjOut, pvOut) : FALSE;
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
