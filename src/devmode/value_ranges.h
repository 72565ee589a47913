// The ranges of the record's numbers that the job stream prints as PostScript numbers. A value
// outside its range cannot be printed usefully: a size or scale of 0 makes the printer's font
// matrix singular, NaN is written as "nan", a huge value overflows. The support tools refuse
// such a value, naming the field; the job-stream writers read a record that arrives with one
// anyway (a stored form, an application's device mode) as if the field held its default.
#pragma once

#include <cmath>

#include "devmode/oem_devmode.h"
#include "platform/win/types.h"

// wmFontSize, in points.
inline constexpr LONG kWatermarkFontSizeMin = 1;
inline constexpr LONG kWatermarkFontSizeMax = 1000;
inline constexpr LONG kWatermarkFontSizeDefault = 80;
// scalePercent: the core driver's own scaling range, 1 to 1000 per cent.
inline constexpr DWORD kScalePercentMin = 1;
inline constexpr DWORD kScalePercentMax = 1000;
inline constexpr DWORD kScalePercentDefault = 100;
// scaleFactor: the same range as a factor.
inline constexpr FLOAT kScaleFactorMin = 0.01f;
inline constexpr FLOAT kScaleFactorMax = 10.0f;
inline constexpr FLOAT kScaleFactorDefault = 1.0f;

inline bool IsWatermarkFontSizeInRange(LONG size) {
  return size >= kWatermarkFontSizeMin && size <= kWatermarkFontSizeMax;
}
inline bool IsScalePercentInRange(DWORD percent) { return percent >= kScalePercentMin && percent <= kScalePercentMax; }
// False for NaN and the infinities as well.
inline bool IsScaleFactorInRange(FLOAT factor) {
  return std::isfinite(factor) && factor >= kScaleFactorMin && factor <= kScaleFactorMax;
}

// The values the writers print: the field's own when it is in range, else its default.
inline LONG UsableWatermarkFontSize(const OEMDevMode& dm) {
  return IsWatermarkFontSizeInRange(dm.wmFontSize) ? dm.wmFontSize : kWatermarkFontSizeDefault;
}
inline DWORD UsableScalePercent(const OEMDevMode& dm) {
  return IsScalePercentInRange(dm.scalePercent) ? dm.scalePercent : kScalePercentDefault;
}
inline FLOAT UsableScaleFactor(const OEMDevMode& dm) {
  return IsScaleFactorInRange(dm.scaleFactor) ? dm.scaleFactor : kScaleFactorDefault;
}
