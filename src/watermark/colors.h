// The watermark's colours by the device mode's wmColorIndex.
#pragma once

#include "platform/win/types.h"

namespace qv::watermark {

struct Rgb {
  float red, green, blue;
};

// 1 red, 2 yellow, 3 green, 4 cyan, 5 blue, 6 magenta; any other index black.
Rgb WatermarkColor(DWORD index);

}  // namespace qv::watermark
