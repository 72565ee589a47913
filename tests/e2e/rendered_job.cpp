#include "rendered_job.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_tool.h"

namespace qv::testing {
namespace {

bool ReadPng(const std::filesystem::path& file, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  const bool done = png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return done;
}

}  // namespace

std::string PostScriptOf(const std::string& job) {
  size_t start = job.rfind("%!", 0) == 0 ? 0 : job.find("\n%!");
  if (start == std::string::npos) return {};
  if (start != 0) ++start;
  size_t end = job.rfind("\x1b%-12345X");
  if (end == std::string::npos || end < start) end = job.size();
  return job.substr(start, end - start);
}

int PageIn(const Picture& picture, double x0, double y0, double x1, double y1) {
  std::array<int, 256> count{};
  for (int y = static_cast<int>(y0 * picture.height); y < static_cast<int>(y1 * picture.height); ++y)
    for (int x = static_cast<int>(x0 * picture.width); x < static_cast<int>(x1 * picture.width); ++x) {
      const unsigned char* p = picture.At(x, y);
      const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
      if (hi - lo < 12 && lo >= 40) ++count[static_cast<size_t>(hi)];
    }
  const auto most = std::max_element(count.begin(), count.end()) - count.begin();
  return static_cast<int>(std::lround((255.0 - static_cast<double>(most)) * 16.0 / 255.0));
}

RenderedJob Render(const std::string& job, const std::filesystem::path& folder, int dpi, int downScale) {
  RenderedJob r;
  std::filesystem::create_directories(folder);
  r.postscript = PostScriptOf(job);
  const auto input = folder / "job.ps";
  std::ofstream(input, std::ios::binary) << r.postscript;
  std::vector<std::string> command = {"/usr/bin/gs", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-q", "-sDEVICE=png16m",
                                      "-r" + std::to_string(dpi)};
  if (downScale > 1) command.push_back("-dDownScaleFactor=" + std::to_string(downScale));
  command.push_back("-sOutputFile=" + (folder / "sheet%03d.png").string());
  command.push_back(input.string());
  const ToolResult gs = RunTool(folder, command);
  r.exitCode = gs.exitCode;
  r.output = gs.out + gs.err;
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "sheet%03d.png", n);
    Picture picture;
    if (!ReadPng(folder / name, picture)) break;
    r.sheets.push_back(std::move(picture));
  }
  return r;
}

}  // namespace qv::testing
