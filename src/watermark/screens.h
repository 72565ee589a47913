// The watermark's screen: the tiling steps and the 16 x 16 one-bit masks that make its
// density, chosen by the pattern index, the pages per sheet and the device resolution.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/win/types.h"

namespace qv::watermark {

// Which of the three families of steps and masks the page uses.
enum class ScreenSet : int {
  kGrey,     // monochrome device or colour index 0
  kColour,   // a colour watermark on a colour device
  kInteger,  // the printer asks for integer pattern spacing (QVWMIntegerPatternSpace)
};

// A mask as the imagemask reads it: 16 rows of two bytes, most significant bit leftmost; a 0
// bit is painted.
struct Screen {
  uint16_t rows[16];
};

// The tiling step v of "/XStep v /YStep v", as written, for the pattern index, the pages per
// sheet (1, 2, 4, 6, 9 or 16; other counts take the one-page column) and the resolution in dots
// per inch. The integer set always steps by 2.
std::string_view StepValue(ScreenSet set, DWORD pattern, int pagesPerSheet, int dpi);

// The mask of the set for the pattern index (0 to 8), the pages per sheet and the resolution
// (600, 300 or another value); null for a pattern index above 8.
const Screen* ScreenMask(ScreenSet set, DWORD pattern, int pagesPerSheet, int dpi);

}  // namespace qv::watermark
