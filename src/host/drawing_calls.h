// The host's own implementations of the drawing calls that the plug-in hooks: what the core
// driver does behind each hook. Text becomes PostScript "S" calls in the job; bitmaps (raster
// pages and photos) become images (bitmap_drawing.h); a document's PostScript pages pass through
// without drawing calls, and escapes other than the plug-in's are not supported.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "devmode/oem_devmode.h"
#include "host/core_driver.h"
#include "platform/ddk/driver_objects.h"
#include "platform/gdi/types.h"

namespace qv::host {

// The ten implementations, in a table for EnablePDEV.
const DRVENABLEDATA& HostDrawingCalls();

// The watermark text of the device mode drawn on the page as the driver's watermark component
// does: escape 3884, then the text through the hooked DrvTextOut in the chosen font and size at
// the page centre. The plug-in captures the shown strings for its watermark
// procedures. `write` puts the host's own PostScript into the job.
void DrawWatermarkText(const DRVENABLEDATA& hooks, SURFOBJ& surface, const OEMDevMode& settings,
                       double pageWidth, double pageLength, const std::function<void(std::string_view)>& write);

// The PostScript font for a font name of the device mode ("Arial" gives "Helvetica").
std::string PostScriptFontFor(std::u16string_view name, bool bold);

}  // namespace qv::host
