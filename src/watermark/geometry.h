// The numbers of a page's watermark: its angles, text size, shear, the pages per sheet its
// screen is chosen for, and the clip of a booklet half. Pure functions of the page's records,
// so they test without a machine.
#pragma once

#include "devmode/oem_devmode.h"
#include "devmode/value_ranges.h"
#include "device_state/oem_pdev.h"
#include "platform/ddk/devmode.h"
#include "platform/win/types.h"

namespace qv::watermark {

// What one page's watermark is computed from.
struct WatermarkPage {
  const OEMDevMode& dm;   // the working private device mode
  const OEMPDev& pdev;    // the device state with the page record of escape 3883
  const DEVMODEW& pub;    // the job's public device mode
  bool rotated180;        // the page is turned by half a turn (IsPageRotated180)
  bool rightToLeft;       // the user interface reads right to left
};

// Booklet printing is on (booklet 1 or 2).
inline bool IsBooklet(const WatermarkPage& page) { return page.dm.booklet != 0; }
// The page's scale factor as the procedures print it: scaleFactor, or 1.0 when it is out of
// range (NaN, infinite, 0 or negative, huge), which no PostScript number could carry.
inline float ScaleFactorOf(const WatermarkPage& page) { return UsableScaleFactor(page.dm); }
// The watermark is scaled with the page: the scale factor is not exactly 1.0.
inline bool IsScaled(const WatermarkPage& page) { return ScaleFactorOf(page) != 1.0f; }
inline bool IsPortraitSheet(const WatermarkPage& page) { return page.pub.dmOrientation == DMORIENT_PORTRAIT; }

// The watermark is painted grey rather than in its colour: a monochrome device (colorMode 1), a
// monochrome job (dmColor 1) or colour index 0.
bool IsGreyWatermark(const WatermarkPage& page);

// Whether a UI language (GetUserDefaultUILanguage) reads right to left: Arabic or Hebrew.
bool IsRightToLeftLanguage(LANGID language);

// A value converted to int as the processor's truncating conversion does: toward zero, and
// INT_MIN for a value out of range or not a number.
int TruncateToInt(double value);

// The angle in whole degrees (truncated) of the direction (x, y): the arc tangent in single
// precision, turned into degrees in double precision.
int DiagonalDegrees(double y, double x);

struct WatermarkAngles {
  int portrait;   // QVWMAngleForPortrait
  int landscape;  // QVWMAngleForLandscape
};
WatermarkAngles ComputeWatermarkAngles(const WatermarkPage& page);

// The text size: wmFontSize (its default when out of range), shrunk for a booklet half and
// scaled with the page. The written size is at least 1, so that the printer's font matrix is
// never singular.
struct WatermarkSize {
  int written;  // QVWMSize
  float size;   // the text size that the shear is taken from
};
WatermarkSize ComputeWatermarkSize(const WatermarkPage& page);

// The shear of slanted text (wmStyle 2 or 3) for the text size; 0 for upright text.
float WatermarkShear(const WatermarkPage& page, float size);

// Pages per sheet by which the screen's step and mask are chosen: the N-up count, except that a
// booklet printed simplex without manual duplex counts as one page.
int ScreenPagesPerSheet(const WatermarkPage& page);

// The clip of a booklet half in points: 0.86 of the horizontal and vertical booklet margins
// (lPageRec0, lPageRec4; exchanged on a landscape sheet), truncated.
struct BookletClip {
  int width;
  int height;
};
BookletClip ComputeBookletClip(const WatermarkPage& page);

}  // namespace qv::watermark
