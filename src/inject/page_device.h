// The short PostScript fragments that ask the printer's page device for finishing, duplex,
// collation, media type, custom page size, scaling, fold adjustment and image shift, and the two
// decisions other writers share: whether a page is turned by 180 degrees, and whether the
// finishing choice flips that.
//
// Each writer reads the device state behind the device object (PDevOf), the public device mode
// (pPublicDM) and, where it takes one, the private device mode; it writes each fragment in one
// write through the state's core-driver services (pOEMHelp). A missing device state, private
// device mode or public device mode makes a writer write nothing. An unknown printer feature
// counts as not selected. Nothing is reported to the caller.
#pragma once

#include "devmode/oem_devmode.h"
#include "platform/ddk/driver_objects.h"

namespace qv::inject {

// Feature "StapleLocation" set to one of the stapling keywords ("None" among them): asks for
// the image orientation of the sheet, landscape for a landscape page on a non-rotating N-up or
// a portrait page on a rotating one (2 or 6 pages per sheet), portrait otherwise.
void WriteStapleOrientation(DEVOBJ* pdevobj, OEMDevMode* devmode);

// When the public dmMediaType is one of the printer's media types whose name is in the user's
// list of user-defined media (registry "QVBIDIInfo\UserDefinedMedia" below the user's preset
// key, compared without regard to case): deferred media selection, then the media type by
// name. The name is escaped as a PostScript string; a pair whose media line would not fit its
// 256-byte buffer is left out whole. Creates the "QVBIDIInfo" subkey when the preset key exists
// without it.
void WriteMediaType(DEVOBJ* pdevobj);

// "/qvicdscalevalue <percent> def" unless scalePercent is 100 or out of range (1 to 1000).
void WriteScaleValue(DEVOBJ* pdevobj, OEMDevMode* devmode);

// With feature "QVPSAutoScaling" set to "QVCustomPaperSize": the custom page size in points.
void WriteCustomPageSize(DEVOBJ* pdevobj, OEMDevMode* devmode);
// Points of a length in micrometres, rounded up from a tenth digit of 4 (595.4 is 596, 595.3
// is 595).
int CustomSizePoints(DWORD micrometres);

// The image shift of the front and back sides (doubled amounts, negated for booklets); CR LF
// alone when neither side has a shift.
void WriteImageShift(DEVOBJ* pdevobj, OEMDevMode* devmode);

// The two fold adjustments as "FLD01:" and "FLD02:" values, in tenths (foldAdjustUnit 0) or
// 250ths.
void WriteFoldAdjustments(DEVOBJ* pdevobj, OEMDevMode* devmode);

// Toggles rotate180 for a portrait page on a rotating N-up without booklet when a staple or
// punch is selected or a Z-fold is. Runs once per job, before any use of IsPageRotated180.
void ApplyFinishingOrientation(DEVOBJ* pdevobj, OEMDevMode* devmode);

// The tumble request for the public dmDuplex (2: true, 3: false; nothing otherwise).
void WriteTumble(DEVOBJ* pdevobj);

// For a raw-spooled 1-up duplex job: settles the binding from flipUp and the first page's
// orientation (rewriting the public dmDuplex, the private orientation and, before the first
// page, the state's sOrientation) and asks for it.
void WriteDuplex(DEVOBJ* pdevobj, OEMDevMode* devmode);

// Whether the page (or N-up sheet) is turned by 180 degrees: on the first pass of a manual
// duplex job by orientation, flipUp and the N-up kind, then inverted by rotate180. False when
// the device state, private or public device mode is missing.
bool IsPageRotated180(DEVOBJ* pdevobj, OEMDevMode* devmode);

// Collation for a single uncollated copy that a multi-function printer staples.
void WriteCanonCollate(DEVOBJ* pdevobj);

// "/QVLastPage true|false def" from the state's bLastPage.
void WriteLastPageFlag(DEVOBJ* pdevobj);

// On the back-side pass of a manual duplex N-up job without booklet: the core driver's N-up
// procedure redefined without rotation.
void WritePlainNupDefinition(DEVOBJ* pdevobj, OEMDevMode* devmode);

}  // namespace qv::inject
