// The PostScript pieces that change how the document and its pages are framed: the document
// header of a stored job, the 180-degree turn of a single page, the core driver's N-up
// placement procedure (definenup) redefined to turn the sheet, and the switch that draws a
// frame round each N-up page.
//
// definenup, framenup, sepnup, nupshowpage, nupv, pgx_nup, pgy_nup, mysetup, LH, ld, bd and d
// belong to the core driver's prolog; these pieces set or redefine them and rely on the prolog
// for the rest. Each piece is one write.
#pragma once

#include "devmode/oem_devmode.h"
#include "platform/ddk/driver_objects.h"
#include "platform/ddk/oem_interfaces.h"

namespace qv::inject {

// For a job to be stored (jobStorageMode not 0), through the helper: "%!PS-Adobe-3.0", an
// empty "%%Title:" and "%%For: <user>", then a lone "%" that the core driver's own first line
// continues. The user name (wszJobUserName) loses its line breaks.
void WriteDocumentHeader(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMDevMode* devmode);

// Through the device object's services, for a 1-up page or a booklet: the page turned by 180
// degrees about its centre, then the core driver's setup matrix again.
void WritePageRotation(DEVOBJ* pdevobj, OEMDevMode* devmode);

// Through the device object's services, for N-up without booklet: definenup redefined to turn
// the sheet by 180 degrees. With separator pages on a port other than "FILE:" (spoolPath 3)
// the definition first places the separator sheet 1-up when sepnup is 10. Never cut: 294
// bytes in that form, 233 otherwise.
void WriteNupDefinition(DEVOBJ* pdevobj, OEMDevMode* devmode);

// Through the helper: "/framenup T d" for a page of the document with page borders on, else
// "/framenup F d". 1 when written; 0 with last error 13 without the device object, device mode
// or device state.
int WriteNupFrame(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMDevMode* devmode);

}  // namespace qv::inject
