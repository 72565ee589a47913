// The graphics engine's drawing and document calls that a rendering plug-in hooks, as the
// engine passes them to a driver. The core driver's own implementations and the plug-in's hooks
// both have these types; a DRVFN entry holds them as PFN.
#pragma once

#include "platform/ddk/driver_objects.h"
#include "platform/gdi/types.h"
#include "platform/win/types.h"

using PFN_DrvTextOut = BOOL (*)(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                MIX mix);
using PFN_DrvStartPage = BOOL (*)(SURFOBJ* pso);
// Answers what the escape produced; 0 when it is not supported.
using PFN_DrvEscape = ULONG (*)(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
using PFN_DrvStartDoc = BOOL (*)(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
using PFN_DrvEndDoc = BOOL (*)(SURFOBJ* pso, FLONG fl);
using PFN_DrvCopyBits = BOOL (*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                 RECTL* prclDest, POINTL* pptlSrc);
using PFN_DrvBitBlt = BOOL (*)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                               XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                               BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
using PFN_DrvStretchBlt = BOOL (*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                                   RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
using PFN_DrvStretchBltROP = BOOL (*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                      XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                                      RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode,
                                      BRUSHOBJ* pbo, DWORD rop4);
using PFN_DrvQueryDeviceSupport = BOOL (*)(SURFOBJ* pso, XLATEOBJ* pxlo, XFORMOBJ* pxo, ULONG iType,
                                           ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// A typed entry point as a DRVFN holds it, and back. The casts go through void (*)(), the one
// function type that -Wcast-function-type lets stand for any other.
template <typename F>
PFN ToPFN(F function) {
  return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(function));
}
template <typename F>
F FromPFN(PFN function) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(function));
}
