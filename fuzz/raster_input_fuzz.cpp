// Arbitrary bytes as a raster document (PWG or Apple raster), read page by page and line by line
// as the host prints it.
//
// Checked: the reader either refuses the bytes with a message or hands out, for every page it
// takes, exactly the header's number of lines of the header's width in grey or RGB; a page that
// skipping takes, reading takes too, with the same lines' count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/raster_input.h"

// Empty when every invariant holds, else what broke (the seed tests show it).
std::string RasterInputProblem(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream in(bytes), again(bytes);
  qv::host::RasterReader reader(in), skipper(again);
  std::string error, skipError;
  const bool started = reader.ReadStart(error);
  if (started != skipper.ReadStart(skipError)) return "the two readers disagree on the start";
  if (!started) return error.empty() ? "a refusal without a message" : "";
  qv::host::RasterPage page, skipped;
  std::vector<unsigned char> line;
  for (int pages = 0;; ++pages) {
    const bool next = reader.NextPage(page, error);
    const bool nextSkipped = skipper.NextPage(skipped, skipError);
    if (next != nextSkipped) return "the two readers disagree on a page's header";
    if (!next) return "";  // the end, or a refusal (its message may be empty only at the end)
    if (page.width == 0 || page.height == 0 || page.width > qv::host::kMaxRasterSide ||
        page.height > qv::host::kMaxRasterSide)
      return "a page of a size that should have been refused";
    if (page.bitsPerPixel != 8 * page.samplesPerPixel()) return "a bit depth that should have been refused";
    // Lines of huge pages are not decoded here: they cost time, not coverage.
    if (page.lineBytes() * page.height > (std::uint64_t{1} << 24)) return "";
    line.assign(page.lineBytes(), 0);
    unsigned read = 0;
    while (read < page.height && reader.ReadLine(line.data(), error)) ++read;
    const bool whole = read == page.height;
    if (!whole && error.empty()) return "a short page without a message";
    if (whole && reader.ReadLine(line.data(), error)) return "a line past the page's height";
    if (skipper.SkipPage(skipError) != whole) return "skipping and reading disagree on a page";
    if (!whole) return "";
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!RasterInputProblem(data, size).empty()) std::abort();
  return 0;
}
