// What the image-transfer hooks (DrvCopyBits, DrvBitBlt, DrvStretchBlt, DrvStretchBltROP) and
// the device-support query do before the core driver is called. The hooks themselves, which find
// the device and call the core driver, are the module's (frame/hooks.cpp).
#pragma once

#include "device_state/oem_pdev.h"
#include "hooks/png_source.h"
#include "platform/gdi/engine_objects.h"
#include "platform/gdi/types.h"

namespace qv::hooks {

// The source surface a hooked call hands the core driver, for the call's duration. A PNG source
// (BMF_PNG) on a device with its private devmode is decoded into a substitute bitmap, which the
// core driver then receives; a PNG that does not decode, any other source, and any source of a
// device without its devmode are passed on untouched. The substitute is released when the
// object goes, after the core call.
class ImageSource {
 public:
  ImageSource(const OEMPDev* pdev, SURFOBJ* psoSrc, SURFOBJ* psoDest);
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  SURFOBJ* surface() const { return surface_; }

 private:
  SubstituteSurface substitute_;
  SURFOBJ* surface_;
};

// DrvQueryDeviceSupport: TRUE only for a PNG check (QDS_CHECKPNGFORMAT, bit 0 of iType) of an
// image that IsAcceptablePng takes, read from the surface's pvBits and cjBits; FALSE for every
// other query (JPEG included) and on every failure. The core driver is not asked.
BOOL QueryDeviceSupport(SURFOBJ* pso, ULONG iType);

}  // namespace qv::hooks
