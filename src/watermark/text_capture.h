// The DrvTextOut hook: the capture of the watermark's text, and text printed in black.
//
// The watermark's text is drawn as ordinary text by another component of the driver, between
// the private escapes 3884 (capture on) and 3885 (capture off). The core driver shows each of
// its strings with its prolog's procedures S, xS, yS, zS, sB, xsB and ysB. While capture is on
// and the page carries a watermark, the hook first redefines those procedures in the printer so
// that each shown string is stored under "QVWMText0000000000" onward (with its font's name under
// "QVfontID0000000000" onward, and the count in qvcount; stored_names.h) instead of painted,
// and counts the glyphs that pass. Once the watermark's text (wmText, one glyph per UTF-16 unit)
// has passed, it puts the core driver's own definitions back. The watermark procedures replay
// the stored strings.
#pragma once

#include <string_view>

#include "platform/ddk/driver_objects.h"
#include "platform/gdi/types.h"
#include "platform/win/types.h"

namespace qv::watermark {

// The hook. Finds the device through the surface (SURFOBJ.dhpdev) and its OEMPDev, and calls
// the core driver's DrvTextOut with the arguments it received, except that with text-as-black
// on the foreground brush is a copy, black unless it was white or the call has an opaque or
// extra rectangle. Answers the core driver's result. Without a device, OEMPDev or core
// DrvTextOut: last error ERROR_INVALID_DATA, FALSE, nothing written and nothing called.
BOOL WatermarkTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                      BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

// The text that makes the core driver's show procedures store their strings (written once, in
// front of the first text call of a capture), and the text that restores them.
std::string_view CaptureDefinitions();
std::string_view RestoreDefinitions();

}  // namespace qv::watermark
