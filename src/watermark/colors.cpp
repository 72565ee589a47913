#include "watermark/colors.h"

namespace qv::watermark {

Rgb WatermarkColor(DWORD index) {
  static constexpr Rgb kColors[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}};
  return index < sizeof kColors / sizeof kColors[0] ? kColors[index] : kColors[0];
}

}  // namespace qv::watermark
