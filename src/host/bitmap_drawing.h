// What the core driver does behind the image calls (DrvStretchBlt, DrvStretchBltROP, DrvCopyBits,
// DrvBitBlt with a source): the source's pixels become one PostScript image on the page.
//
// The destination is the device's surface: its sizlBitmap is the page in device pixels and its
// device's public device mode gives the resolution (dmYResolution), so a rectangle in device
// pixels (origin at the top left, y down) is placed in the page's points. Sources: BMF_8BPP (grey
// levels; a palette translation is not read), BMF_24BPP and BMF_32BPP (blue, green, red samples)
// of either line order, and BMF_JPEG (pvBits, cjBits: a JPEG file, whose DCT data go into the job
// as they are). A source rectangle smaller than a JPEG draws the JPEG clipped to it.
#pragma once

#include "platform/gdi/types.h"
#include "platform/win/types.h"

namespace qv::host {

// Draws prclSrc of the source (null: all of it) into prclDest. FALSE (last error
// ERROR_INVALID_PARAMETER) for a source it cannot draw, an empty or mirrored rectangle, a source
// rectangle outside the source, a JPEG that libjpeg refuses, and a destination without a device.
BOOL DrawBitmap(SURFOBJ* psoDest, SURFOBJ* psoSrc, const RECTL* prclDest, const RECTL* prclSrc);

}  // namespace qv::host
