// A job stream rendered by Ghostscript: its PJL part checked and cut off, its PostScript run
// into one picture per sheet.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv::testing {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // 3 bytes a pixel, rows top down
  const unsigned char* At(int x, int y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
  // Pixels in the rectangle (fractions of the picture) for which the test holds.
  template <typename Test>
  int Count(double x0, double y0, double x1, double y1, Test test) const {
    int n = 0;
    for (int y = static_cast<int>(y0 * height); y < static_cast<int>(y1 * height); ++y)
      for (int x = static_cast<int>(x0 * width); x < static_cast<int>(x1 * width); ++x) n += test(At(x, y)) ? 1 : 0;
    return n;
  }
};

inline bool IsInk(const unsigned char* p) { return p[0] < 200 || p[1] < 200 || p[2] < 200; }
inline bool IsRed(const unsigned char* p) { return p[0] > 180 && p[1] < 90 && p[2] < 90; }
inline bool IsBlack(const unsigned char* p) { return p[0] < 40 && p[1] < 40 && p[2] < 40; }

// The page whose grey fills most of the region (0: white, a blank page or half), for documents
// whose page n is filled with the grey 1 - n/16.
int PageIn(const Picture& picture, double x0, double y0, double x1, double y1);

struct RenderedJob {
  std::string postscript;  // the job without its PJL part and its closing UEL
  int exitCode = -1;
  std::string output;      // Ghostscript's messages
  std::vector<Picture> sheets;
};

// The PostScript of a job: from the first line that starts with "%!" to the last UEL.
std::string PostScriptOf(const std::string& job);

// Renders the job's PostScript at `dpi` into `folder` (kept there as sheet001.png...). With
// downScale above 1 the pictures are rendered at dpi and averaged down by that factor, so that
// what is finer than a pixel of the picture (a watermark's screen) shows as its tone.
RenderedJob Render(const std::string& job, const std::filesystem::path& folder, int dpi = 36, int downScale = 1);

}  // namespace qv::testing
