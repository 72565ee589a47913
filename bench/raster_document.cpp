// Writes the documents that bench/raster_throughput.sh prints, to standard output:
//   raster_document pwg PAGES   a PWG raster document of A4 pages at 300 dpi in RGB (2480 x 3508),
//                               photo-like: gradients with fine noise, a white margin, dark
//                               blocks; lines coded as a printer application receives them
//   raster_document jpeg [W H]  a JPEG of about 5 MB (3400 x 2600 noisy gradients, quality 92), or
//                               of W x H pixels
// Streamed a line at a time.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr unsigned kWidth = 2480, kHeight = 3508, kDpi = 300;

void Put32(unsigned char* at, std::uint32_t v) {
  at[0] = static_cast<unsigned char>(v >> 24), at[1] = static_cast<unsigned char>(v >> 16);
  at[2] = static_cast<unsigned char>(v >> 8), at[3] = static_cast<unsigned char>(v);
}

// The line y of page `page`: RGB.
void Line(unsigned page, unsigned y, std::vector<unsigned char>& rgb, unsigned width, unsigned noiseMask = 7) {
  std::uint32_t noise = 2463534242u ^ (y * 2654435761u) ^ page;
  for (unsigned x = 0; x < width; ++x) {
    unsigned char* p = &rgb[x * 3];
    if (x < 60 || x >= width - 60 || y < 60 || y >= kHeight - 60) {  // the white margin
      p[0] = p[1] = p[2] = 255;
      continue;
    }
    if ((y / 200) % 4 == 1 && (x / 300) % 3 == 0) {  // dark blocks: runs of one colour
      p[0] = 20, p[1] = 20, p[2] = static_cast<unsigned char>(40 + page * 10);
      continue;
    }
    noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
    const int n = static_cast<int>(noise & noiseMask) - static_cast<int>(noiseMask / 2);
    p[0] = static_cast<unsigned char>(std::clamp<int>(static_cast<int>((x * 255) / width) + n, 0, 255));
    p[1] = static_cast<unsigned char>(std::clamp<int>(static_cast<int>((y * 255) / kHeight) + n, 0, 255));
    p[2] = static_cast<unsigned char>(std::clamp<int>(128 + static_cast<int>(page * 20) + n, 0, 255));
  }
}

void CodeLine(const std::vector<unsigned char>& rgb, std::vector<unsigned char>& out) {
  out.clear();
  out.push_back(0);  // no repeat
  const unsigned width = static_cast<unsigned>(rgb.size() / 3);
  unsigned end = width;
  while (end > 0 && rgb[(end - 1) * 3] == 255 && rgb[(end - 1) * 3 + 1] == 255 && rgb[(end - 1) * 3 + 2] == 255) --end;
  auto same = [&](unsigned a, unsigned b) { return std::memcmp(&rgb[a * 3], &rgb[b * 3], 3) == 0; };
  unsigned x = 0;
  while (x < end) {
    unsigned run = 1;
    while (x + run < end && run < 128 && same(x, x + run)) ++run;
    if (run >= 2) {
      out.push_back(static_cast<unsigned char>(run - 1));
      out.insert(out.end(), &rgb[x * 3], &rgb[x * 3] + 3);
      x += run;
      continue;
    }
    unsigned literal = 1;
    while (x + literal < end && literal < 128 && !(x + literal + 1 < end && same(x + literal, x + literal + 1))) ++literal;
    out.push_back(static_cast<unsigned char>(257 - literal));
    out.insert(out.end(), &rgb[x * 3], &rgb[(x + literal) * 3]);
    x += literal;
  }
  if (end < width) out.push_back(128);
}

int WritePwg(unsigned pages) {
  std::fwrite("RaS2", 1, 4, stdout);
  std::vector<unsigned char> rgb(kWidth * 3), coded;
  for (unsigned page = 0; page < pages; ++page) {
    unsigned char h[1796] = {};
    std::memcpy(h, "PwgRaster", 9);
    Put32(h + 276, kDpi), Put32(h + 280, kDpi), Put32(h + 340, 1);
    Put32(h + 352, 595), Put32(h + 356, 842);
    Put32(h + 372, kWidth), Put32(h + 376, kHeight), Put32(h + 384, 8), Put32(h + 388, 24);
    Put32(h + 392, kWidth * 3), Put32(h + 400, 19), Put32(h + 420, 3), Put32(h + 452, pages);
    std::fwrite(h, 1, sizeof h, stdout);
    for (unsigned y = 0; y < kHeight; ++y) {
      Line(page, y, rgb, kWidth);
      CodeLine(rgb, coded);
      std::fwrite(coded.data(), 1, coded.size(), stdout);
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int WriteJpeg(unsigned kJpegWidth, unsigned kJpegHeight) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, stdout);
  cinfo.image_width = kJpegWidth;
  cinfo.image_height = kJpegHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 92, TRUE);
  cinfo.density_unit = 1;
  cinfo.X_density = cinfo.Y_density = 300;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> rgb(kJpegWidth * 3);
  while (cinfo.next_scanline < kJpegHeight) {
    Line(0, cinfo.next_scanline + 100, rgb, kJpegWidth, 127);
    JSAMPROW row = rgb.data();
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "pwg") == 0) return WritePwg(static_cast<unsigned>(std::atoi(argv[2])));
  if (argc == 2 && std::strcmp(argv[1], "jpeg") == 0) return WriteJpeg(3400, 2600);
  if (argc == 4 && std::strcmp(argv[1], "jpeg") == 0) {
    return WriteJpeg(static_cast<unsigned>(std::atoi(argv[2])), static_cast<unsigned>(std::atoi(argv[3])));
  }
  std::fprintf(stderr, "usage: raster_document pwg PAGES | raster_document jpeg [WIDTH HEIGHT]\n");
  return 2;
}
