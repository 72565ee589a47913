#include "raster_maker.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <jpeglib.h>

namespace qv::testing {
namespace {

void Put32(std::vector<std::uint8_t>& out, size_t at, std::uint32_t value) {
  out[at] = static_cast<std::uint8_t>(value >> 24);
  out[at + 1] = static_cast<std::uint8_t>(value >> 16);
  out[at + 2] = static_cast<std::uint8_t>(value >> 8);
  out[at + 3] = static_cast<std::uint8_t>(value);
}
void Append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.resize(out.size() + 4);
  Put32(out, out.size() - 4, value);
}

bool SamePixel(const std::uint8_t* a, const std::uint8_t* b, unsigned n) {
  for (unsigned i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// One line's runs, after its line-repeat byte.
void CodeLine(const std::uint8_t* line, unsigned width, unsigned bpp, std::uint8_t white,
              std::vector<std::uint8_t>& out) {
  // Where the white at the line's end starts (code 128 covers it when two pixels or more).
  unsigned end = width;
  while (end > 0) {
    bool isWhite = true;
    for (unsigned k = 0; k < bpp; ++k) isWhite = isWhite && line[(end - 1) * bpp + k] == white;
    if (!isWhite) break;
    --end;
  }
  if (width - end < 2) end = width;
  unsigned x = 0;
  while (x < end) {
    unsigned same = 1;
    while (x + same < end && same < 128 && SamePixel(line + x * bpp, line + (x + same) * bpp, bpp)) ++same;
    if (same >= 2) {
      out.push_back(static_cast<std::uint8_t>(same - 1));
      out.insert(out.end(), line + x * bpp, line + (x + 1) * bpp);
      x += same;
      continue;
    }
    unsigned literal = 1;
    while (x + literal < end && literal < 128 &&
           !(x + literal + 1 < end && SamePixel(line + (x + literal) * bpp, line + (x + literal + 1) * bpp, bpp)))
      ++literal;
    out.push_back(static_cast<std::uint8_t>(257 - literal));
    out.insert(out.end(), line + x * bpp, line + (x + literal) * bpp);
    x += literal;
  }
  if (end < width) out.push_back(128);
}

int DefaultColorSpace(const RasterPicture& page, const RasterOptions& options) {
  if (options.colorSpace >= 0) return options.colorSpace;
  if (options.apple) return page.rgb ? 1 : 0;
  return options.blackInk ? 3 : page.rgb ? 19 : 18;
}

}  // namespace

std::vector<std::uint8_t> PwgHeader(const RasterPicture& page, const RasterOptions& options) {
  std::vector<std::uint8_t> h(1796, 0);
  const unsigned colours = page.rgb ? 3 : 1;
  const char* mediaClass = "PwgRaster";
  for (size_t i = 0; mediaClass[i] != 0; ++i) h[i] = static_cast<std::uint8_t>(mediaClass[i]);
  Put32(h, 272, options.duplex ? 1 : 0);
  Put32(h, 276, options.dpi);
  Put32(h, 280, options.dpi);
  Put32(h, 340, options.copies);
  Put32(h, 352, (page.width * 72 + options.dpi / 2) / options.dpi);
  Put32(h, 356, (page.height * 72 + options.dpi / 2) / options.dpi);
  Put32(h, 368, options.tumble ? 1 : 0);
  Put32(h, 372, page.width);
  Put32(h, 376, page.height);
  Put32(h, 384, 8);
  Put32(h, 388, 8 * colours);
  Put32(h, 392, page.width * colours);
  Put32(h, 400, static_cast<std::uint32_t>(DefaultColorSpace(page, options)));
  Put32(h, 420, colours);
  return h;
}

std::vector<std::uint8_t> MakeRaster(const std::vector<RasterPicture>& pages, const RasterOptions& options) {
  std::vector<std::uint8_t> out;
  if (options.apple) {
    const char sync[8] = {'U', 'N', 'I', 'R', 'A', 'S', 'T', '\0'};
    out.insert(out.end(), sync, sync + 8);
    Append32(out, options.declaredPages >= 0 ? static_cast<std::uint32_t>(options.declaredPages)
                                             : static_cast<std::uint32_t>(pages.size()));
  } else {
    out.insert(out.end(), {'R', 'a', 'S', '2'});
  }
  for (const RasterPicture& page : pages) {
    const unsigned bpp = page.rgb ? 3 : 1;
    if (options.apple) {
      std::vector<std::uint8_t> h(32, 0);
      h[0] = static_cast<std::uint8_t>(8 * bpp);
      h[1] = static_cast<std::uint8_t>(DefaultColorSpace(page, options));
      h[2] = options.duplex ? (options.tumble ? 2 : 3) : 1;
      h[3] = 4;
      Put32(h, 12, page.width);
      Put32(h, 16, page.height);
      Put32(h, 20, options.dpi);
      out.insert(out.end(), h.begin(), h.end());
    } else {
      const auto h = PwgHeader(page, options);
      out.insert(out.end(), h.begin(), h.end());
    }
    const std::uint8_t white = options.blackInk ? 0 : 255;
    std::vector<std::uint8_t> stored(page.samples);
    if (options.blackInk)
      for (auto& s : stored) s = static_cast<std::uint8_t>(255 - s);
    const size_t lineBytes = static_cast<size_t>(page.width) * bpp;
    unsigned y = 0;
    while (y < page.height) {
      const std::uint8_t* line = stored.data() + y * lineBytes;
      unsigned repeat = 0;
      while (y + repeat + 1 < page.height && repeat < 255 &&
             std::equal(line, line + lineBytes, stored.data() + (y + repeat + 1) * lineBytes))
        ++repeat;
      out.push_back(static_cast<std::uint8_t>(repeat));
      CodeLine(line, page.width, bpp, white, out);
      y += repeat + 1;
    }
  }
  return out;
}

RasterPicture PatternPicture(unsigned width, unsigned height, bool rgb, unsigned seed) {
  RasterPicture p;
  p.width = width;
  p.height = height;
  p.rgb = rgb;
  const unsigned bpp = rgb ? 3 : 1;
  p.samples.assign(static_cast<size_t>(width) * height * bpp, 255);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      std::uint8_t* px = p.samples.data() + (static_cast<size_t>(y) * width + x) * bpp;
      // Top third: a gradient (literal runs); middle third: blocks of colour (repeat runs and
      // repeated lines); bottom third: a bar on white (white to the line's end).
      std::uint8_t v[3] = {255, 255, 255};
      if (y < height / 3) {
        v[0] = static_cast<std::uint8_t>((x * 255) / (width > 1 ? width - 1 : 1));
        v[1] = static_cast<std::uint8_t>((y * 7 + seed * 40) & 0xFF);
        v[2] = static_cast<std::uint8_t>(255 - v[0]);
      } else if (y < 2 * height / 3) {
        const unsigned block = (x / 8 + (y / 8) * 3 + seed) % 4;
        const std::uint8_t colours[4][3] = {{200, 30, 30}, {30, 160, 40}, {20, 40, 200}, {0, 0, 0}};
        for (int k = 0; k < 3; ++k) v[k] = colours[block][k];
      } else if (x < width / 2) {
        v[0] = v[1] = v[2] = static_cast<std::uint8_t>(60 + seed * 30);
      }
      if (rgb) {
        px[0] = v[0], px[1] = v[1], px[2] = v[2];
      } else {
        px[0] = static_cast<std::uint8_t>((v[0] * 30 + v[1] * 59 + v[2] * 11) / 100);
      }
    }
  }
  return p;
}

namespace {
struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf back;
};
void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->back, 1); }
}  // namespace

std::vector<std::uint8_t> MakeJpeg(const RasterPicture& picture, unsigned dpi) {
  jpeg_compress_struct cinfo;
  JpegErrors errors;
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JpegFail;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(errors.back) != 0) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = picture.width;
  cinfo.image_height = picture.height;
  cinfo.input_components = picture.rgb ? 3 : 1;
  cinfo.in_color_space = picture.rgb ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  if (dpi > 0) {
    cinfo.density_unit = 1;
    cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(dpi);
  }
  jpeg_start_compress(&cinfo, TRUE);
  const size_t lineBytes = static_cast<size_t>(picture.width) * (picture.rgb ? 3 : 1);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.samples.data() + cinfo.next_scanline * lineBytes);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qv::testing
