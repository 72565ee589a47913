// The margin rules of the settings loader: symmetric margins, margin emulation and automatic
// duplex scaling, which move the core driver's printable area (GDIINFO) and record the margins
// in the device state; and the margins the managed printer's XML configuration gives a page.
#pragma once

#include <optional>

#include "device_state/oem_pdev.h"
#include "platform/ddk/driver_objects.h"

namespace qv::config {

class CQVXmlParserCommon;

struct MarginFeatures {
  bool emulateZentrixMargins;  // "QVEmulateZentrixMargins" is TRUE
  bool symmetricMargins;       // "QVSymmetricMargins" is TRUE
  bool autoDuplexScaling;      // "QVAutoDuplexScaling" is TRUE
};

// Applies the rules to gdi and the record's margin fields. simplexJob: the public dmDuplex is
// simplex and the job is not duplexed by hand. xmlOffset: the page's offset from the XML
// configuration, asked only when margin emulation applies (none: (0, 0)).
template <typename XmlOffset>
void ApplyMarginRules(OEMPDev& pdev, GDIINFO& gdi, bool simplexJob, const MarginFeatures& features,
                      XmlOffset&& xmlOffset);

// The page-size text the XML configuration is asked with: width and length in inches, "%1.2fx%1.2f".
void PageSizeText(SHORT paperWidth, SHORT paperLength, WCHAR* text, int units);
// Four numbers separated by "_" or blanks; false unless all four are there.
bool ParseMarginText(const WCHAR* text, DWORD values[4]);
// The offset the configuration gives the page at the device's resolution: (a, b) for a portrait
// page, (c, d) otherwise, in 1200ths of an inch. None when the configuration has no margins.
std::optional<POINTL> XmlMarginOffset(CQVXmlParserCommon& xml, const DEVMODEW& publicDM, const GDIINFO& gdi);

// What the rules compute, without the XML step: the larger of two unsigned margins.
inline ULONG LargerMargin(ULONG a, ULONG b) { return a > b ? a : b; }

template <typename XmlOffset>
void ApplyMarginRules(OEMPDev& pdev, GDIINFO& gdi, bool simplexJob, const MarginFeatures& features,
                      XmlOffset&& xmlOffset) {
  const ULONG cx = static_cast<ULONG>(gdi.szlPhysSize.cx);
  const ULONG cy = static_cast<ULONG>(gdi.szlPhysSize.cy);
  pdev.lPhysOffsetX = pdev.lMarginX = gdi.ptlPhysOffset.x;
  pdev.lPhysOffsetY = pdev.lMarginY = gdi.ptlPhysOffset.y;
  pdev.lImageableWidth = static_cast<LONG>(gdi.ulHorzRes);
  pdev.lImageableHeight = static_cast<LONG>(gdi.ulVertRes);
  pdev.bEmulateZentrixMargins = features.emulateZentrixMargins;

  // The right and bottom margins of the area as it stands (unsigned, as the core driver's sizes).
  auto right = [&] { return cx - static_cast<ULONG>(gdi.ptlPhysOffset.x) - gdi.ulHorzRes; };
  auto bottom = [&] { return cy - static_cast<ULONG>(gdi.ptlPhysOffset.y) - gdi.ulVertRes; };

  if (simplexJob) {
    pdev.bSymmetricMargins = features.symmetricMargins;
    if (features.symmetricMargins) {
      const ULONG x = LargerMargin(static_cast<ULONG>(gdi.ptlPhysOffset.x), right());
      const ULONG y = LargerMargin(static_cast<ULONG>(gdi.ptlPhysOffset.y), bottom());
      gdi.ptlPhysOffset = {static_cast<LONG>(x), static_cast<LONG>(y)};
      gdi.ulHorzRes = cx - 2 * x;
      gdi.ulVertRes = cy - 2 * y;
    }
  } else {
    pdev.bAutoDuplexScaling = features.autoDuplexScaling;
    pdev.bEmulateZentrixMargins = 0;
  }

  if (!pdev.bEmulateZentrixMargins && !pdev.bAutoDuplexScaling) return;
  pdev.lMarginX = static_cast<LONG>(LargerMargin(static_cast<ULONG>(gdi.ptlPhysOffset.x), right()));
  pdev.lMarginY = static_cast<LONG>(LargerMargin(static_cast<ULONG>(gdi.ptlPhysOffset.y), bottom()));
  if (pdev.bEmulateZentrixMargins) {
    std::optional<POINTL> offset = xmlOffset();
    gdi.ptlPhysOffset = offset ? *offset : POINTL{0, 0};
  }
  auto emulated = [](LONG margin, LONG offset, LONG physOffset) {
    const float doubled = offset > physOffset ? static_cast<float>(2 * offset - physOffset) : static_cast<float>(margin);
    const float m = static_cast<float>(margin);
    return m > doubled ? m : doubled;
  };
  const float tx = emulated(pdev.lMarginX, gdi.ptlPhysOffset.x, pdev.lPhysOffsetX);
  const float ty = emulated(pdev.lMarginY, gdi.ptlPhysOffset.y, pdev.lPhysOffsetY);
  pdev.lMarginX = static_cast<LONG>(tx);
  pdev.lMarginY = static_cast<LONG>(ty);
  pdev.lImageableWidth = static_cast<LONG>(cx) - static_cast<LONG>(2 * tx);
  pdev.lImageableHeight = static_cast<LONG>(cy) - static_cast<LONG>(2 * ty);
  if (pdev.bEmulateZentrixMargins) {
    gdi.ulHorzRes = cx - 2 * static_cast<ULONG>(gdi.ptlPhysOffset.x);
    gdi.ulVertRes = cy - 2 * static_cast<ULONG>(gdi.ptlPhysOffset.y);
  }
}

}  // namespace qv::config
