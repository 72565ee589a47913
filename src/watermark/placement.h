// The line at the end of each page (PSINJECT_SHOWPAGE) that draws the watermark with the
// procedures defined at the start of the page.
//
// On an ordinary page the line runs the procedures once:
//   "QVDrawWaterMarkFirst QVWMAngleForPortrait QVWatermarklast\r\n" (or ...ForLandscape).
// In booklet printing one sheet side carries two logical pages, and the line runs them once for
// each half that carries a real page, naming the half's position procedure:
//   "QVDrawWaterMarkFirst QVWMAngleForPortrait QVWatermarklast QvwatermarkPosition1 Qvwatermarkshow "
// The half and the angle come from the sheet's place in the booklet (the blank pages that fill
// the last sheet, the sheet sides shown so far, the page record's half flags and side), or, with
// manual duplex, from the page numbers on the two halves.
//
// Every line is assembled in one buffer and written whole with one DrvWriteSpoolBuf of the
// service interface given. Nothing here is outside text.
#pragma once

#include "devmode/oem_devmode.h"
#include "inject/fragment.h"
#include "platform/ddk/driver_objects.h"
#include "platform/ddk/oem_interfaces.h"

namespace qv::watermark {

using InvocationText = qv::inject::Fragment<1000>;

// The invocation at PSINJECT_SHOWPAGE, for a page that carries a watermark (the dispatcher
// asks IsWatermarkPage first). With wmFirstPageOnly set, a page other than page 1 gets nothing
// unless booklet is 2. Otherwise sPageKind 1 (portrait) or 2 (landscape) chooses the booklet
// writer of that form, and without booklet printing the plain line is written; another page
// kind gets nothing. Missing device state or device mode: last error ERROR_INVALID_DATA, nothing
// written.
void WriteWatermarkInvocation(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMDevMode* devmode);

// The booklet line of the portrait or the landscape form. 0, nothing written, without booklet
// printing; 0 with last error ERROR_INVALID_DATA without device state or device mode; else the
// line (possibly just CR LF) is written and the answer is 1. With manual duplex (the device
// mode's manualDuplex or the device's bManualDuplexForMedia) the halves come from the page
// numbers on them.
int WriteBookletInvocationPortrait(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMDevMode* devmode);
int WriteBookletInvocationLandscape(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMDevMode* devmode);

// The booklet rule of the first-page-only watermark: appends the invocation (possibly none)
// and answers true when it decides the page, false when the booklet tables decide it.
bool WriteFirstPageOnlyInvocation(InvocationText& text, DEVOBJ* pdevobj, const OEMDevMode* devmode);

}  // namespace qv::watermark
