// The watermark's PostScript procedures, defined at the start of every page that carries one.
//
// The text itself never passes through here: the text hook has stored the glyph strings in the
// printer as QVWMText0000000000, QVWMText0000000001, ... (stored_names.h) with their font names
// as QVfontID0000000000, ..., their count as qvcount, whether a simulated-bold show was used as
// qvsbused and the last font matrix's shear as qvshear. The procedures replay those strings at
// the page's size, angle, colour and screen.
//
// Procedures defined (none takes or leaves anything on the operand stack):
//   QVDrawWaterMarkFirst    defines QVWMSize (the text size) and WaterMarkColor
//   QVWMAngleForPortrait    defines QVWMAngle for a portrait page
//   QVWMAngleForLandscape   defines QVWMAngle for a landscape page
//   QVWatermarklast         gsave, page placement and clip; on the page that defines the screen
//                           also defines QVWMPattern. Without booklet printing it draws the text
//                           and ends with grestore; in booklet printing it leaves the gsave open.
//   QvwatermarkPosition1/2  (booklet printing only) place and clip one half of the sheet
//   Qvwatermarkshow         (booklet printing only) draws the text and ends with grestore
// So a page runs "QVDrawWaterMarkFirst QVWMAngleForPortrait QVWatermarklast", and a booklet
// half "QVDrawWaterMarkFirst QVWMAngleForPortrait QVWatermarklast QvwatermarkPosition1
// Qvwatermarkshow" (Landscape and Position2 alike).
#pragma once

#include "devmode/oem_devmode.h"
#include "inject/fragment.h"
#include "platform/ddk/driver_objects.h"
#include "platform/ddk/oem_interfaces.h"
#include "watermark/geometry.h"

namespace qv::watermark {

// Each text of the definitions is assembled in a buffer of this size.
using DefinitionText = qv::inject::Fragment<5000>;

// Writes the page's definitions through the service interface's DrvWriteSpoolBuf: the size,
// colour and angle procedures with the head of QVWatermarklast; the screen pattern while no
// page has been shown yet (or on every page with wmFirstPageOnly); the placement and drawing.
// 1 when written; 0 with last error ERROR_INVALID_DATA, nothing written, without the device
// mode, the public device mode or the device state.
int WriteWatermarkDefinitions(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMDevMode* devmode);

// The three texts, each appended to `out`.
void AppendSizeColourAndAngles(const WatermarkPage& page, DefinitionText& out);
void AppendScreenPattern(const WatermarkPage& page, DefinitionText& out);
void AppendPlacementAndDrawing(const WatermarkPage& page, DefinitionText& out);

}  // namespace qv::watermark
