// PNG files made with libpng for the tests and the benchmark, so that no binary image is kept
// in the tree (the fuzz target's seeds are the exception).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qv::testing {

// Colour types of the PNG header.
enum class PngColor : int { Gray = 0, Rgb = 2, Palette = 3, GrayAlpha = 4, Rgba = 6 };

struct PngPicture {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  PngColor color = PngColor::Rgb;
  int bitDepth = 8;
  // Image lines top-down as the file stores them: packed samples, 16-bit samples big-endian.
  std::vector<std::uint8_t> samples;
  std::vector<std::uint8_t> palette;  // RGB triples, for PngColor::Palette
  std::vector<std::uint8_t> transparency;  // tRNS: alphas of palette entries, or a grey/RGB key
  std::optional<double> gamma;        // gAMA
  bool interlaced = false;
  int compressionLevel = 6;
};

// The PNG file for `picture`; empty when libpng refuses it.
std::vector<std::uint8_t> MakePng(const PngPicture& picture);

// An RGB image of `width` x `height` with a smooth picture and some noise, like a photograph
// (the benchmark's image); the pixel (x, y) has red x, green y, blue x ^ y, all modulo 256,
// plus the noise.
PngPicture PhotoLikeRgb(std::uint32_t width, std::uint32_t height);

}  // namespace qv::testing
