// The graphics engine's bitmaps: the handle table and EngStretchBlt's scaling.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/engine.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

HSURF Surf(HBITMAP hbm) { return static_cast<HSURF>(hbm); }

TEST(EngineSurfaces, StaleAndMadeUpHandlesAreRefused) {
  const std::size_t before = qv::gdi::LiveSurfaceCount();
  HBITMAP hbm = EngCreateBitmap({4, 3}, 0, BMF_24BPP, 0, nullptr);
  ASSERT_NE(hbm, nullptr);
  EXPECT_EQ(qv::gdi::LiveSurfaceCount(), before + 1);

  SURFOBJ* pso = EngLockSurface(Surf(hbm));
  ASSERT_NE(pso, nullptr);
  // Bottom-up by default: the first line in memory is the last of the picture.
  EXPECT_EQ(pso->lDelta, -12);
  EXPECT_EQ(pso->cjBits, 36u);
  EXPECT_EQ(pso->pvScan0, static_cast<BYTE*>(pso->pvBits) + 24);
  EXPECT_EQ(pso->iBitmapFormat, BMF_24BPP);
  EXPECT_EQ(pso->hsurf, Surf(hbm));
  EXPECT_TRUE(EngAssociateSurface(Surf(hbm), reinterpret_cast<HDEV>(0x77), 0));
  EXPECT_EQ(pso->hdev, reinterpret_cast<HDEV>(0x77));

  // A locked surface is not deleted; after the unlock it is, and its handle is dead for good.
  SetLastError(0);
  EXPECT_FALSE(EngDeleteSurface(Surf(hbm)));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  EngUnlockSurface(pso);
  EXPECT_TRUE(EngDeleteSurface(Surf(hbm)));
  EXPECT_EQ(qv::gdi::LiveSurfaceCount(), before);

  HBITMAP next = EngCreateBitmap({4, 3}, 0, BMF_24BPP, 0, nullptr);  // never takes the old number
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, hbm);
  for (HSURF dead : {Surf(hbm), reinterpret_cast<HSURF>(0x12345678), static_cast<HSURF>(nullptr),
                     INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_EQ(EngLockSurface(dead), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(EngAssociateSurface(dead, nullptr, 0));
    EXPECT_FALSE(EngDeleteSurface(dead));
  }
  SURFOBJ madeUp{};
  EngUnlockSurface(&madeUp);  // ignored, nothing read
  EngUnlockSurface(nullptr);
  EXPECT_TRUE(EngDeleteSurface(Surf(next)));
}

TEST(EngineSurfaces, CreateBitmapTakesTheCallersMemoryAndRefusesBadShapes) {
  std::vector<BYTE> memory(16 * 2, 0xAB);
  HBITMAP hbm = EngCreateBitmap({5, 2}, 16, BMF_24BPP, BMF_TOPDOWN, memory.data());
  ASSERT_NE(hbm, nullptr);
  SURFOBJ* pso = EngLockSurface(Surf(hbm));
  ASSERT_NE(pso, nullptr);
  EXPECT_EQ(pso->pvBits, memory.data());
  EXPECT_EQ(pso->pvScan0, memory.data());
  EXPECT_EQ(pso->lDelta, 16);
  EXPECT_EQ(memory[0], 0xAB);  // the caller's memory is not cleared
  EngUnlockSurface(pso);
  EXPECT_TRUE(EngDeleteSurface(Surf(hbm)));

  struct Bad {
    SIZEL size;
    LONG width;
    ULONG format;
  };
  for (const Bad& bad : {Bad{{0, 2}, 0, BMF_24BPP}, Bad{{2, -1}, 0, BMF_24BPP}, Bad{{5, 2}, 14, BMF_24BPP},
                         Bad{{2, 2}, 0, BMF_PNG}, Bad{{2, 2}, 0, 0}, Bad{{0x7FFFFFFF, 0x7FFFFFFF}, 0, BMF_32BPP}}) {
    SetLastError(0);
    EXPECT_EQ(EngCreateBitmap(bad.size, bad.width, bad.format, 0, memory.data()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

// An 8-bit bitmap with given lines (top-down) and its locked surface.
struct Bitmap8 {
  Bitmap8(LONG width, LONG height, FLONG fl = 0) {
    hbm = EngCreateBitmap({width, height}, 0, BMF_8BPP, fl, nullptr);
    pso = EngLockSurface(static_cast<HSURF>(hbm));
  }
  ~Bitmap8() {
    EngUnlockSurface(pso);
    EngDeleteSurface(static_cast<HSURF>(hbm));
  }
  BYTE& At(LONG x, LONG y) { return static_cast<BYTE*>(pso->pvScan0)[y * pso->lDelta + x]; }
  void Fill(const std::vector<std::vector<BYTE>>& lines) {
    for (std::size_t y = 0; y < lines.size(); ++y)
      for (std::size_t x = 0; x < lines[y].size(); ++x) At(static_cast<LONG>(x), static_cast<LONG>(y)) = lines[y][x];
  }
  std::vector<std::vector<BYTE>> Lines() {
    std::vector<std::vector<BYTE>> lines(static_cast<std::size_t>(pso->sizlBitmap.cy));
    for (LONG y = 0; y < pso->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < pso->sizlBitmap.cx; ++x) lines[static_cast<std::size_t>(y)].push_back(At(x, y));
    return lines;
  }
  HBITMAP hbm;
  SURFOBJ* pso;
};

using Lines = std::vector<std::vector<BYTE>>;

BOOL Stretch(Bitmap8& dst, Bitmap8& src, RECTL d, RECTL s, ULONG mode, CLIPOBJ* clip = nullptr) {
  return EngStretchBlt(dst.pso, src.pso, nullptr, clip, nullptr, nullptr, nullptr, &d, &s, nullptr, mode);
}

TEST(EngineStretchBlt, ScalesByMode) {
  struct Case {
    const char* name;
    LONG dw, dh;
    RECTL dest;
    ULONG mode;
    Lines expected;
  };
  // Source 4 x 2:   10 20 30 40
  //                 50 60 70 80
  const Case cases[] = {
      {"enlarge repeats whole pixels", 8, 4, {0, 0, 8, 4}, COLORONCOLOR,
       {{10, 10, 20, 20, 30, 30, 40, 40}, {10, 10, 20, 20, 30, 30, 40, 40},
        {50, 50, 60, 60, 70, 70, 80, 80}, {50, 50, 60, 60, 70, 70, 80, 80}}},
      {"enlarge repeats in halftone too", 8, 2, {0, 0, 8, 2}, HALFTONE,
       {{10, 10, 20, 20, 30, 30, 40, 40}, {50, 50, 60, 60, 70, 70, 80, 80}}},
      {"shrink keeps the pixel under the centre", 2, 1, {0, 0, 2, 1}, COLORONCOLOR, {{60, 80}}},
      {"halftone averages", 2, 1, {0, 0, 2, 1}, HALFTONE, {{35, 55}}},
      {"black on white ANDs", 2, 1, {0, 0, 2, 1}, BLACKONWHITE, {{(10 & 20 & 50 & 60), (30 & 40 & 70 & 80)}}},
      {"white on black ORs", 2, 1, {0, 0, 2, 1}, WHITEONBLACK, {{(10 | 20 | 50 | 60), (30 | 40 | 70 | 80)}}},
      {"mirrored destination", 4, 2, {4, 2, 0, 0}, COLORONCOLOR, {{80, 70, 60, 50}, {40, 30, 20, 10}}},
      {"destination past the surface is cut", 3, 2, {-1, 0, 3, 2}, COLORONCOLOR, {{20, 30, 40}, {60, 70, 80}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap8 src(4, 2);
    src.Fill({{10, 20, 30, 40}, {50, 60, 70, 80}});
    Bitmap8 dst(c.dw, c.dh, BMF_TOPDOWN);
    ASSERT_TRUE(Stretch(dst, src, c.dest, {0, 0, 4, 2}, c.mode));
    EXPECT_EQ(dst.Lines(), c.expected);
  }
}

TEST(EngineStretchBlt, ClipsAndTakesPartOfTheSource) {
  Bitmap8 src(4, 2);
  src.Fill({{10, 20, 30, 40}, {50, 60, 70, 80}});
  Bitmap8 dst(4, 2);
  dst.Fill({{1, 1, 1, 1}, {1, 1, 1, 1}});
  CLIPOBJ clip{};
  clip.iDComplexity = DC_RECT;
  clip.rclBounds = {1, 0, 3, 2};
  // The right half of the source, doubled in width, drawn only inside the clip.
  ASSERT_TRUE(Stretch(dst, src, {0, 0, 4, 2}, {2, 0, 4, 2}, COLORONCOLOR, &clip));
  EXPECT_EQ(dst.Lines(), (Lines{{1, 30, 40, 1}, {1, 70, 80, 1}}));
}

TEST(EngineStretchBlt, RefusesWhatItCannotDoAndLeavesTheDestination) {
  Bitmap8 src(4, 2);
  Bitmap8 dst(4, 2);
  dst.Fill({{9, 9, 9, 9}, {9, 9, 9, 9}});
  HBITMAP wide = EngCreateBitmap({4, 2}, 0, BMF_24BPP, 0, nullptr);
  SURFOBJ* other = EngLockSurface(static_cast<HSURF>(wide));
  XLATEOBJ table{};
  table.flXlate = XO_TABLE;
  CLIPOBJ complex{};
  complex.iDComplexity = DC_COMPLEX;
  RECTL whole{0, 0, 4, 2};
  struct Case {
    const char* name;
    SURFOBJ* source;
    RECTL src;
    ULONG mode;
    XLATEOBJ* xlate;
    CLIPOBJ* clip;
    SURFOBJ* mask;
  };
  const Case cases[] = {
      {"source past its surface", src.pso, {0, 0, 5, 2}, COLORONCOLOR, nullptr, nullptr, nullptr},
      {"empty source", src.pso, {1, 0, 1, 2}, COLORONCOLOR, nullptr, nullptr, nullptr},
      {"negative source", src.pso, {-1, 0, 2, 2}, COLORONCOLOR, nullptr, nullptr, nullptr},
      {"formats differ", other, whole, COLORONCOLOR, nullptr, nullptr, nullptr},
      {"unknown mode", src.pso, whole, 5, nullptr, nullptr, nullptr},
      {"colour table", src.pso, whole, COLORONCOLOR, &table, nullptr, nullptr},
      {"complex clip", src.pso, whole, COLORONCOLOR, nullptr, &complex, nullptr},
      {"mask", src.pso, whole, COLORONCOLOR, nullptr, nullptr, src.pso},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RECTL s = c.src, d = whole;
    SetLastError(0);
    EXPECT_FALSE(EngStretchBlt(dst.pso, c.source, c.mask, c.clip, c.xlate, nullptr, nullptr, &d, &s, nullptr, c.mode));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(dst.Lines(), (Lines{{9, 9, 9, 9}, {9, 9, 9, 9}}));
  }
  EngUnlockSurface(other);
  EngDeleteSurface(static_cast<HSURF>(wide));
}

TEST(EngineStretchBlt, TwentyFourBitPixelsMoveWhole) {
  HBITMAP s = EngCreateBitmap({2, 1}, 0, BMF_24BPP, 0, nullptr);
  HBITMAP d = EngCreateBitmap({3, 1}, 0, BMF_24BPP, 0, nullptr);
  SURFOBJ* src = EngLockSurface(static_cast<HSURF>(s));
  SURFOBJ* dst = EngLockSurface(static_cast<HSURF>(d));
  const BYTE pixels[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(src->pvScan0, pixels, 6);
  RECTL dr{0, 0, 3, 1}, sr{0, 0, 2, 1};
  ASSERT_TRUE(EngStretchBlt(dst, src, nullptr, nullptr, nullptr, nullptr, nullptr, &dr, &sr, nullptr, COLORONCOLOR));
  const BYTE expected[9] = {1, 2, 3, 4, 5, 6, 4, 5, 6};
  EXPECT_EQ(std::memcmp(dst->pvScan0, expected, 9), 0);
  EngUnlockSurface(src);
  EngUnlockSurface(dst);
  EngDeleteSurface(static_cast<HSURF>(s));
  EngDeleteSurface(static_cast<HSURF>(d));
}

}  // namespace
