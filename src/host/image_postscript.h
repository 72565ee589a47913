// The PostScript the host writes for a bitmap that reaches its drawing calls: one image
// operator per call, its samples 8-bit grey or RGB compressed with Flate (a JPEG's own DCT data
// as they are), ASCII85-coded so that no byte of the picture can look like a job-control
// command (a UEL) or end the PostScript, every line starting with a space so that none reads as
// a DSC comment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace qv::host {

using ImageSink = std::function<void(std::string_view)>;

// Where an image goes, in the page's points (origin at the lower left, y up): `box` is the
// rectangle the whole image fills; `clip`, when set, the part of it that may be marked.
struct ImageBox {
  double x = 0, y = 0, width = 0, height = 0;
};

enum class ImageData { kGray, kRgb, kDct };

// "gsave ... image" up to and including the line end before the data: the image of
// width x height samples filling `box`, rows top first, clipped to `clip` when given.
std::string ImageHead(ImageData data, unsigned width, unsigned height, int components, const ImageBox& box,
                      const ImageBox* clip);
// What ends the image after its data ("~>" is written by the encoder).
inline constexpr std::string_view kImageTail = "\ngrestore\n";

// ASCII85 in lines of at most 15 groups (75 characters) after a space, streamed: Put any number
// of times, then End once (which writes the final group and "~>").
class Ascii85Writer {
 public:
  explicit Ascii85Writer(ImageSink out) : out_(std::move(out)) {}
  void Put(const unsigned char* data, std::size_t size);
  void End();

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  static constexpr int kGroupsPerLine = 15;
  void Group(std::uint32_t value);
  void Drain();
  ImageSink out_;
  char text_[kChunk + 16];
  std::size_t used_ = 0;
  unsigned char pending_[4] = {};
  int pendingBytes_ = 0;
  int groups_ = 0;  // groups on the current line
};

// Flate (zlib format) at a fast level: the compressed bytes of `size` bytes of samples, in a
// buffer of the thread's that the next call reuses.
std::string_view FlateCompress(const unsigned char* data, std::size_t size);

}  // namespace qv::host
