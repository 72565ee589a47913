#include "watermark/colors.h"

#include <gtest/gtest.h>

namespace {

TEST(WatermarkColors, IndexesOutsideTheTableAreBlack) {
  const struct {
    DWORD index;
    float r, g, b;
  } cases[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 1, 1, 0}, {3, 0, 1, 0}, {4, 0, 1, 1},
               {5, 0, 0, 1}, {6, 1, 0, 1}, {7, 0, 0, 0}, {0xFFFFFFFF, 0, 0, 0}};
  for (const auto& c : cases) {
    const auto rgb = qv::watermark::WatermarkColor(c.index);
    EXPECT_EQ(rgb.red, c.r) << c.index;
    EXPECT_EQ(rgb.green, c.g) << c.index;
    EXPECT_EQ(rgb.blue, c.b) << c.index;
  }
}

}  // namespace
