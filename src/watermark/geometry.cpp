#include "watermark/geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "inject/device_facts.h"
#include "platform/kernel/locale.h"

namespace qv::watermark {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Sums, differences and products of the device mode's signed fields wrap as the processor's
// 32-bit arithmetic does, so a wild value gives a wild number and never undefined behaviour.
int Wrap(long long value) { return static_cast<int>(static_cast<unsigned>(static_cast<unsigned long long>(value))); }

// Integer division of a page measure by a resolution; 0 without a resolution.
int DividedBy(int value, int resolution) {
  if (resolution == 0) return 0;
  if (resolution == -1) return Wrap(-static_cast<long long>(value));
  return value / resolution;
}

// Reduces an angle above 359 degrees to a turn.
int WithinTurn(int degrees) { return degrees > 359 ? degrees % 360 : degrees; }

}  // namespace

bool IsGreyWatermark(const WatermarkPage& page) {
  return page.dm.colorMode == 1 || page.pub.dmColor == DMCOLOR_MONOCHROME || page.dm.wmColorIndex == 0;
}

bool IsRightToLeftLanguage(LANGID language) {
  const WORD primary = PRIMARYLANGID(language);
  return primary == LANG_ARABIC || primary == LANG_HEBREW;
}

int TruncateToInt(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT_MIN;
  return static_cast<int>(value);
}

int DiagonalDegrees(double y, double x) {
  const float radians = static_cast<float>(std::atan2(y, x));
  return TruncateToInt(static_cast<double>(radians) * 180.0 / kPi);
}

WatermarkAngles ComputeWatermarkAngles(const WatermarkPage& page) {
  const OEMDevMode& dm = page.dm;
  const OEMPDev& pdev = page.pdev;
  const SHORT orientation = page.pub.dmOrientation;
  const bool knownSheet = orientation == DMORIENT_PORTRAIT || orientation == DMORIENT_LANDSCAPE;
  const bool knownKind = pdev.sPageKind == 1 || pdev.sPageKind == 2;

  // Whole inches of the page; both 0 when either resolution is missing.
  double w = 0;
  double h = 0;
  if (page.pub.dmPrintQuality != 0 && page.pub.dmYResolution != 0) {
    w = DividedBy(pdev.lPageWidth, page.pub.dmPrintQuality);
    h = DividedBy(pdev.lPageHeight, page.pub.dmYResolution);
  }

  int p = dm.wmAngle;
  int l = dm.wmAngle;
  if (!IsBooklet(page)) {
    if (knownSheet && knownKind) {
      if (dm.wmAngleMode != 0) {
        l = Wrap(static_cast<long long>(dm.wmAngle) + 90);
      } else if (orientation == DMORIENT_LANDSCAPE && pdev.sPageKind == 1) {
        p = DiagonalDegrees(w, h);
        l = p + 90;
      } else if (orientation == DMORIENT_PORTRAIT && pdev.sPageKind == 2) {
        p = DiagonalDegrees(h, w);
        l = DiagonalDegrees(w, h) + 90;
      } else {
        p = DiagonalDegrees(h, w);
        l = p + 90;
      }
    }
  } else if (knownSheet && knownKind) {
    if (dm.wmAngleMode == 0) {
      const bool landscape = orientation == DMORIENT_LANDSCAPE;
      p = landscape ? DiagonalDegrees(w, h) : DiagonalDegrees(h, w);
      l = landscape ? DiagonalDegrees(h, w) : DiagonalDegrees(w, h);
    }
    p = Wrap(static_cast<long long>(p) + 90);
    l = Wrap(static_cast<long long>(l) + 180);
    // The back of a duplex booklet sheet swaps the halves.
    if (page.pub.dmDuplex == DMDUP_VERTICAL && pdev.dwPageCount % 2 == 1) {
      const int before = p;
      p = Wrap(static_cast<long long>(l) + (dm.wmAngleMode == 0 ? 106 : 90));
      l = Wrap(static_cast<long long>(before) + (dm.wmAngleMode == 0 ? 253 : 270));
    }
  }

  const bool turned = page.rotated180 && dm.pagesPerSheet == 1 && !IsScaled(page);
  for (int* angle : {&p, &l}) {
    if (turned) *angle = Wrap(static_cast<long long>(*angle) + 180);
    *angle = WithinTurn(*angle);
  }

  if (page.rightToLeft) {
    if (dm.wmAngleMode == 0 || dm.wmAngleMode == 2) {
      p = Wrap(360 - static_cast<long long>(p));
      l = Wrap(360 - static_cast<long long>(l));
    }
    if (l > 180) {
      l -= 180;
    } else if (l < 180) {
      l = Wrap(static_cast<long long>(l) + 180);
    }
  }
  return {p, l};
}

WatermarkSize ComputeWatermarkSize(const WatermarkPage& page) {
  const OEMDevMode& dm = page.dm;
  float size = static_cast<float>(UsableWatermarkFontSize(dm));
  if (IsBooklet(page)) {
    // A booklet half is smaller than the sheet by its margins; the text follows the mean
    // shrink of both directions. A page record that gives no shrink (no page size, margins
    // wider than the page) leaves the size as it is.
    const double pw = page.pdev.lPageWidth;
    const double ph = page.pdev.lPageHeight;
    const double mh = page.pdev.lPageRec0;
    const double mv = page.pdev.lPageRec4;
    const double root2 = std::sqrt(2.0);
    const double shrink = ((ph - mv + mv / root2) / ph - 0.085 + (pw - mh + mh / root2) / pw - 0.085) * 0.5;
    if (shrink > 0.0 && shrink <= 1.0) size = static_cast<float>(size * shrink);
  }
  if ((dm.printOnPaper != 0 && dm.printOnScaleToFit != 0) || IsScaled(page)) size *= ScaleFactorOf(page);
  return {std::max(TruncateToInt(size), 1), size};
}

float WatermarkShear(const WatermarkPage& page, float size) {
  if (page.dm.wmStyle != 2 && page.dm.wmStyle != 3) return 0.0f;
  return static_cast<float>(size * 0.34);
}

int ScreenPagesPerSheet(const WatermarkPage& page) {
  if (IsBooklet(page) && page.pub.dmDuplex == DMDUP_SIMPLEX && page.dm.manualDuplex == 0 &&
      page.pdev.bManualDuplexForMedia == 0)
    return 1;
  return qv::inject::PagesPerSheet(page.dm.pagesPerSheet);
}

BookletClip ComputeBookletClip(const WatermarkPage& page) {
  const bool portrait = IsPortraitSheet(page);
  const LONG mh = portrait ? page.pdev.lPageRec0 : page.pdev.lPageRec4;
  const LONG mv = portrait ? page.pdev.lPageRec4 : page.pdev.lPageRec0;
  const int across = DividedBy(Wrap(static_cast<long long>(mh) * 72), page.pub.dmPrintQuality);
  const int down = DividedBy(Wrap(static_cast<long long>(mv) * 72), page.pub.dmYResolution);
  return {TruncateToInt(0.86 * across), TruncateToInt(0.86 * down)};
}

}  // namespace qv::watermark
