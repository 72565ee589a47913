#include "support/png_maker.h"

#include <png.h>

namespace qv::testing {

namespace {

void Append(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void Flush(png_structp) {}

std::size_t Channels(PngColor color) {
  switch (color) {
    case PngColor::Gray:
    case PngColor::Palette: return 1;
    case PngColor::GrayAlpha: return 2;
    case PngColor::Rgb: return 3;
    case PngColor::Rgba: return 4;
  }
  return 1;
}

}  // namespace

std::vector<std::uint8_t> MakePng(const PngPicture& picture) {
  std::vector<std::uint8_t> out;
  const std::size_t rowBytes = (picture.width * Channels(picture.color) * picture.bitDepth + 7) / 8;
  if (picture.samples.size() < rowBytes * picture.height) return out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return out;
  }
  std::vector<png_bytep> rows(picture.height);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    out.clear();
    return out;
  }
  png_set_write_fn(png, &out, Append, Flush);
  png_set_compression_level(png, picture.compressionLevel);
  png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, static_cast<int>(picture.color),
               picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!picture.palette.empty()) {
    std::vector<png_color> colors(picture.palette.size() / 3);
    for (std::size_t i = 0; i < colors.size(); ++i)
      colors[i] = {picture.palette[3 * i], picture.palette[3 * i + 1], picture.palette[3 * i + 2]};
    png_set_PLTE(png, info, colors.data(), static_cast<int>(colors.size()));
  }
  if (!picture.transparency.empty()) {
    if (picture.color == PngColor::Palette) {
      png_set_tRNS(png, info, picture.transparency.data(), static_cast<int>(picture.transparency.size()), nullptr);
    } else {
      png_color_16 key{};
      key.gray = key.red = picture.transparency[0];
      key.green = picture.transparency.size() > 1 ? picture.transparency[1] : 0;
      key.blue = picture.transparency.size() > 2 ? picture.transparency[2] : 0;
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  if (picture.gamma) png_set_gAMA(png, info, *picture.gamma);
  for (std::uint32_t y = 0; y < picture.height; ++y)
    rows[y] = const_cast<png_bytep>(picture.samples.data() + y * rowBytes);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

PngPicture PhotoLikeRgb(std::uint32_t width, std::uint32_t height) {
  PngPicture picture{.width = width, .height = height, .color = PngColor::Rgb, .bitDepth = 8};
  picture.samples.resize(std::size_t{width} * height * 3);
  std::uint32_t noise = 12345;
  std::uint8_t* p = picture.samples.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const auto n = static_cast<std::uint8_t>((noise >> 16) & 7);
      *p++ = static_cast<std::uint8_t>(x + n);
      *p++ = static_cast<std::uint8_t>(y + n);
      *p++ = static_cast<std::uint8_t>((x ^ y) + n);
    }
  }
  return picture;
}

}  // namespace qv::testing
