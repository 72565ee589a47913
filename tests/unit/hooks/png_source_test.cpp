// The PNG passthrough check and the decoding of a PNG source into a 24-bit BGR bitmap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hooks/png_source.h"
#include "platform/gdi/engine.h"
#include "support/png_maker.h"

namespace qv::hooks {
namespace {

using qv::testing::MakePng;
using qv::testing::PngColor;
using qv::testing::PngPicture;
using Bytes = std::vector<std::uint8_t>;

PngPicture Rgb3x2() {
  // Top line: red, green, blue; bottom line: white, grey 0x80, black.
  return {.width = 3, .height = 2, .color = PngColor::Rgb, .bitDepth = 8,
          .samples = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0, 0, 0}};
}

// Fixes the CRC of the chunk at `at` (length, type, data, CRC) after a test changed it.
void ResetCrc(Bytes& file, std::size_t at) {
  const std::uint32_t length = (file[at] << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = at + 4; i < at + 8 + length; ++i) {
    crc ^= file[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc ^= 0xFFFFFFFFu;
  for (int k = 0; k < 4; ++k) file[at + 8 + length + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
}

TEST(IsAcceptablePng, AcceptsEveryPngWithoutAnAlphaChannelInItsHeader) {
  const Bytes rgb = MakePng(Rgb3x2());
  Bytes rgba = MakePng({.width = 1, .height = 1, .color = PngColor::Rgba, .samples = {1, 2, 3, 4}});
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01};
  jpeg.resize(200, 0);
  Bytes wrongSignature = rgb;
  wrongSignature[1] = 'Q';
  Bytes badHeaderCrc = rgb;
  badHeaderCrc[29] ^= 1;
  Bytes zeroWidth = rgb;
  std::memset(&zeroWidth[16], 0, 4);
  ResetCrc(zeroWidth, 8);
  Bytes badDepth = rgb;
  badDepth[24] = 7;
  ResetCrc(badDepth, 8);
  Bytes notHeaderFirst = rgb;
  std::memcpy(&notHeaderFirst[12], "tEXt", 4);
  ResetCrc(notHeaderFirst, 8);
  // The signature and the header chunk are all that is read: what follows may be anything.
  Bytes headerOnly(rgb.begin(), rgb.begin() + 33);
  Bytes garbageAfterHeader = headerOnly;
  garbageAfterHeader.resize(100, 0xEE);

  struct Case {
    const char* name;
    Bytes file;
    bool accepted;
  };
  const Case cases[] = {
      {"RGB", rgb, true},
      {"grey 16-bit", MakePng({.width = 1, .height = 1, .color = PngColor::Gray, .bitDepth = 16, .samples = {1, 2}}),
       true},
      {"palette", MakePng({.width = 1, .height = 1, .color = PngColor::Palette, .samples = {0}, .palette = {1, 2, 3}}),
       true},
      {"grey with alpha (the header check does not see it)",
       MakePng({.width = 1, .height = 1, .color = PngColor::GrayAlpha, .samples = {1, 2}}), true},
      {"header only", headerOnly, true},
      {"garbage after the header", garbageAfterHeader, true},
      {"RGBA", rgba, false},
      {"JPEG", jpeg, false},
      {"seven bytes of the signature", Bytes(rgb.begin(), rgb.begin() + 7), false},
      {"signature only", Bytes(rgb.begin(), rgb.begin() + 8), false},
      {"header cut short", Bytes(rgb.begin(), rgb.begin() + 32), false},
      {"wrong signature", wrongSignature, false},
      {"header CRC wrong", badHeaderCrc, false},
      {"width 0", zeroWidth, false},
      {"bit depth 7", badDepth, false},
      {"first chunk not the header", notHeaderFirst, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    // An exact copy on the heap, so a read past its end is caught by the sanitizer build.
    const std::unique_ptr<BYTE[]> exact(new BYTE[c.file.size()]);
    std::memcpy(exact.get(), c.file.data(), c.file.size());
    EXPECT_EQ(IsAcceptablePng(exact.get(), static_cast<ULONG>(c.file.size())), c.accepted);
  }
  EXPECT_FALSE(IsAcceptablePng(nullptr, 100));
  EXPECT_FALSE(IsAcceptablePng(rgb.data(), 0));
}

// A PNG source surface as the engine passes it, and the device surface it is drawn on.
struct Source {
  explicit Source(Bytes bytes, SIZEL declared) : file(std::move(bytes)) {
    so.iBitmapFormat = BMF_PNG;
    so.pvBits = file.data();
    so.cjBits = static_cast<ULONG>(file.size());
    so.sizlBitmap = declared;
    dest.hdev = reinterpret_cast<HDEV>(0x5150);
  }
  Bytes file;
  SURFOBJ so{};
  SURFOBJ dest{};
};

// The substitute's lines top-down (through pvScan0 and lDelta), each cut to its pixels.
std::vector<Bytes> LinesOf(const SURFOBJ* pso) {
  std::vector<Bytes> lines;
  for (LONG y = 0; y < pso->sizlBitmap.cy; ++y) {
    const BYTE* line = static_cast<const BYTE*>(pso->pvScan0) + static_cast<std::ptrdiff_t>(y) * pso->lDelta;
    lines.emplace_back(line, line + 3 * pso->sizlBitmap.cx);
  }
  return lines;
}

TEST(DecodePngSource, RgbBecomesBottomUpBgrOnAWholeDwordStride) {
  const std::size_t surfaces = qv::gdi::LiveSurfaceCount();
  Source src(MakePng(Rgb3x2()), {3, 2});
  {
    SubstituteSurface record;
    ASSERT_TRUE(DecodePngSource(&record, &src.so, &src.dest));
    ASSERT_NE(record.pso, nullptr);
    EXPECT_EQ(record.pso->iBitmapFormat, BMF_24BPP);
    EXPECT_EQ(record.pso->sizlBitmap.cx, 3);
    EXPECT_EQ(record.pso->sizlBitmap.cy, 2);
    EXPECT_EQ(record.pso->hdev, src.dest.hdev);
    EXPECT_EQ(record.cjBits, 24);  // 9 bytes a line, rounded to 12
    EXPECT_EQ(record.pso->pvBits, record.pvBits);
    // In memory the bottom line comes first: white, grey, black, then red, green, blue as BGR.
    const Bytes memory(record.pvBits, record.pvBits + 24);
    const Bytes expected = {0xFF, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0, 0, 0, memory[9], memory[10], memory[11],
                            0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, memory[21], memory[22], memory[23]};
    EXPECT_EQ(memory, expected);
    EXPECT_EQ(qv::gdi::LiveSurfaceCount(), surfaces + 1);
    record.Release();
    EXPECT_EQ(record.pso, nullptr);
    EXPECT_EQ(record.pvBits, nullptr);
    EXPECT_EQ(record.cjBits, 0);
    EXPECT_EQ(qv::gdi::LiveSurfaceCount(), surfaces);
  }
}

TEST(DecodePngSource, ExpandsAndReducesToEightBitBgr) {
  struct Case {
    const char* name;
    PngPicture picture;
    std::vector<Bytes> lines;  // top-down, B G R
  };
  const Case cases[] = {
      {"16-bit grey", {.width = 2, .height = 1, .color = PngColor::Gray, .bitDepth = 16, .samples = {0x12, 0x34, 0xAB, 0xCD}},
       {{0x12, 0x12, 0x12, 0xAB, 0xAB, 0xAB}}},
      {"1-bit grey", {.width = 3, .height = 1, .color = PngColor::Gray, .bitDepth = 1, .samples = {0b10100000}},
       {{0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF}}},
      {"4-bit palette",
       {.width = 2, .height = 1, .color = PngColor::Palette, .bitDepth = 4, .samples = {0x10},
        .palette = {1, 2, 3, 4, 5, 6}},
       {{6, 5, 4, 3, 2, 1}}},
      {"16-bit RGB", {.width = 1, .height = 1, .color = PngColor::Rgb, .bitDepth = 16, .samples = {1, 0, 2, 0, 3, 0}},
       {{3, 2, 1}}},
      {"interlaced", {.width = 3, .height = 2, .color = PngColor::Rgb, .samples = Rgb3x2().samples, .interlaced = true},
       {{0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0}, {0xFF, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0, 0, 0}}},
      // The file's gamma matches a 2.2 display: nothing changes.
      {"gamma of the display", {.width = 1, .height = 1, .color = PngColor::Rgb, .samples = {0x40, 0x80, 0xC0},
        .gamma = 1 / 2.2},
       {{0xC0, 0x80, 0x40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source src(MakePng(c.picture), {static_cast<LONG>(c.picture.width), static_cast<LONG>(c.picture.height)});
    SubstituteSurface record;
    ASSERT_TRUE(DecodePngSource(&record, &src.so, &src.dest));
    EXPECT_EQ(LinesOf(record.pso), c.lines);
  }
}

TEST(DecodePngSource, CorrectsALinearFileForTheDisplay) {
  // Linear light (gamma 1.0) on a 2.2 display: 0x80 becomes 255 * (128/255)^(1/2.2), about 186.
  Source src(MakePng({.width = 1, .height = 1, .color = PngColor::Gray, .samples = {0x80}, .gamma = 1.0}), {1, 1});
  SubstituteSurface record;
  ASSERT_TRUE(DecodePngSource(&record, &src.so, &src.dest));
  const BYTE* pixel = static_cast<const BYTE*>(record.pso->pvScan0);
  EXPECT_NEAR(pixel[0], 186, 1);
  EXPECT_EQ(pixel[0], pixel[2]);
}

TEST(DecodePngSource, StretchesToTheDeclaredSizeKeepingWholePixels) {
  // 2 x 2: red green / blue white, declared 4 x 3 (and with a negative height, the same).
  const PngPicture picture{.width = 2, .height = 2, .color = PngColor::Rgb,
                     .samples = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}};
  const Bytes R = {0, 0, 0xFF}, G = {0, 0xFF, 0}, B = {0xFF, 0, 0}, W = {0xFF, 0xFF, 0xFF};
  auto line = [](const Bytes& a, const Bytes& b) {
    Bytes l;
    for (const Bytes* p : {&a, &a, &b, &b}) l.insert(l.end(), p->begin(), p->end());
    return l;
  };
  const std::size_t surfaces = qv::gdi::LiveSurfaceCount();
  for (LONG height : {3, -3}) {
    SCOPED_TRACE(height);
    Source src(MakePng(picture), {4, height});
    SubstituteSurface record;
    ASSERT_TRUE(DecodePngSource(&record, &src.so, &src.dest));
    EXPECT_EQ(record.pso->sizlBitmap.cx, 4);
    EXPECT_EQ(record.pso->sizlBitmap.cy, 3);
    EXPECT_EQ(record.pso->iBitmapFormat, BMF_24BPP);
    EXPECT_EQ(record.pso->hdev, src.dest.hdev);
    EXPECT_EQ(record.cjBits, 12 * 3);
    EXPECT_LT(record.pso->lDelta, 0);
    EXPECT_EQ(LinesOf(record.pso), (std::vector<Bytes>{line(R, G), line(B, W), line(B, W)}));
    // The decoded bitmap went when the stretched one replaced it.
    EXPECT_EQ(qv::gdi::LiveSurfaceCount(), surfaces + 1);
  }
  EXPECT_EQ(qv::gdi::LiveSurfaceCount(), surfaces);
}

TEST(DecodePngSource, FailsWithNothingLeftBehind) {
  const Bytes rgb = MakePng(Rgb3x2());
  Bytes noEnd = rgb;
  noEnd.resize(noEnd.size() - 12);  // the IEND chunk
  Bytes cutInImage = rgb;
  cutInImage.resize(45);
  // libpng alone would skip an ancillary chunk in front of the header; the check would not.
  Bytes chunkFirst(rgb.begin(), rgb.begin() + 8);
  const Bytes text = {0, 0, 0, 1, 'q', 'v', 'N', 't', 'a', 0, 0, 0, 0};  // unknown, ancillary
  chunkFirst.insert(chunkFirst.end(), text.begin(), text.end());
  ResetCrc(chunkFirst, 8);
  chunkFirst.insert(chunkFirst.end(), rgb.begin() + 8, rgb.end());
  Bytes huge = rgb;  // claims 60000 x 60000 pixels: far over the limit, never allocated
  const BYTE size[8] = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};
  std::memcpy(&huge[16], size, 8);
  ResetCrc(huge, 8);

  struct Case {
    const char* name;
    Bytes file;
    SIZEL declared;
  };
  const Case cases[] = {
      {"RGBA", MakePng({.width = 1, .height = 1, .color = PngColor::Rgba, .samples = {1, 2, 3, 4}}), {1, 1}},
      {"grey with alpha", MakePng({.width = 1, .height = 1, .color = PngColor::GrayAlpha, .samples = {1, 2}}), {1, 1}},
      {"palette with transparency",
       MakePng({.width = 1, .height = 1, .color = PngColor::Palette, .samples = {0}, .palette = {1, 2, 3},
                .transparency = {0x80}}),
       {1, 1}},
      {"cut in the image data", cutInImage, {3, 2}},
      {"no end chunk", noEnd, {3, 2}},
      {"a chunk before the header", chunkFirst, {3, 2}},
      {"header over the size limit", huge, {3, 2}},
      {"declared size over the limit", rgb, {20000, 20000}},
      {"declared size empty", rgb, {0, 2}},
      {"not a PNG", Bytes(200, 0x42), {3, 2}},
  };
  const std::size_t surfaces = qv::gdi::LiveSurfaceCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source src(c.file, c.declared);
    SubstituteSurface record;
    EXPECT_FALSE(DecodePngSource(&record, &src.so, &src.dest));
    EXPECT_EQ(record.pso, nullptr);
    EXPECT_EQ(record.pvBits, nullptr);
    EXPECT_EQ(record.hbm, nullptr);
    EXPECT_EQ(qv::gdi::LiveSurfaceCount(), surfaces);
  }
  Source src(rgb, {3, 2});
  SubstituteSurface record;
  EXPECT_FALSE(DecodePngSource(&record, nullptr, &src.dest));
  EXPECT_FALSE(DecodePngSource(&record, &src.so, nullptr));
  EXPECT_FALSE(DecodePngSource(nullptr, &src.so, &src.dest));
}

}  // namespace
}  // namespace qv::hooks
