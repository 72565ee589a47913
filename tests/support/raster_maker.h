// PWG raster, Apple raster and JPEG files made for the tests, the benchmark and the fuzz seeds,
// so that no binary document is kept in the tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::testing {

// One page: lines top down, one byte a pixel (grey, 0 black) or three (RGB).
struct RasterPicture {
  unsigned width = 1, height = 1;
  bool rgb = false;
  std::vector<std::uint8_t> samples;
};

struct RasterOptions {
  bool apple = false;          // Apple raster (URF), else PWG raster
  unsigned dpi = 72;
  int colorSpace = -1;         // the file's code; -1: sGray / sRGB
  bool duplex = false, tumble = false;
  unsigned copies = 1;
  int declaredPages = -1;      // Apple raster's page count; -1: the real count
  bool blackInk = false;       // PWG colour space K: samples stored as ink (255 - grey)
};

// The document with its lines coded as printers receive them: identical lines repeated by the
// line-repeat byte, runs of equal pixels, literal runs, and white to the line's end by code 128.
std::vector<std::uint8_t> MakeRaster(const std::vector<RasterPicture>& pages, const RasterOptions& options);

// The 1796-byte PWG page header of a page (big-endian fields), for tests that change fields.
std::vector<std::uint8_t> PwgHeader(const RasterPicture& page, const RasterOptions& options);

// A baseline JPEG of the picture (libjpeg, quality 90) with the density given (0: none).
std::vector<std::uint8_t> MakeJpeg(const RasterPicture& picture, unsigned dpi = 0);

// Test pictures: grey or colour stripes, blocks and a gradient that use every kind of run.
RasterPicture PatternPicture(unsigned width, unsigned height, bool rgb, unsigned seed);

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace qv::testing
