// The plug-in's hooks of the graphics engine's drawing and document calls, and the table that
// EnableDriver hands the core driver. Each hook finds the device's OEMPDev through the surface's
// device (SURFOBJ.dhpdev is the core driver's DEVOBJ) and ends by calling the core driver's own
// implementation of the same call (OEMPDev.pfnCoreDDI, recorded at EnablePDEV) with the
// arguments it received. The subsystems that act on a call (watermark text capture in
// OEMTextOut, the document and escape hooks, the image hooks) do their work in front of that.
//
// A surface without a device (null or -1), a device without its OEMPDev, or a core driver that
// did not give the call: the hook sets the last error to ERROR_INVALID_DATA and answers FALSE (0
// for OEMEscape) without calling anything.
//
// The image-transfer hooks hand the core driver a decoded bitmap in place of a PNG source
// (hooks/image_hooks.h); OEMQueryDeviceSupport answers the PNG passthrough question itself and
// never calls the core driver.
#pragma once

#include "device_state/oem_pdev.h"
#include "platform/ddk/driver_objects.h"
#include "platform/ddk/hooked_calls.h"

BOOL OEMTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
BOOL OEMStartPage(SURFOBJ* pso);
ULONG OEMEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
BOOL OEMStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
BOOL OEMEndDoc(SURFOBJ* pso, FLONG fl);
BOOL OEMCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc);
BOOL OEMBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL OEMStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode);
BOOL OEMStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                      POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4);
BOOL OEMQueryDeviceSupport(SURFOBJ* pso, XLATEOBJ* pxlo, XFORMOBJ* pxo, ULONG iType, ULONG cjIn, PVOID pvIn,
                           ULONG cjOut, PVOID pvOut);

namespace qv::frame {

// The hook table: the engine's index and the hook of each hooked call, in CoreDDI order.
// Not const only because DRVENABLEDATA.pdrvfn is not; nothing writes it.
extern DRVFN kHookTable[kCoreDDICount];

}  // namespace qv::frame
