// Arbitrary bytes as a photo: libjpeg-turbo reads the header as the host does before a JPEG is
// printed, and the host's drawing call writes its image (DCT data ASCII85-coded).
//
// Checked: a refusal has a message; a JPEG taken has a size and 1 or 3 components; its image
// in PostScript is the head, then ASCII85 text in lines that start with a space, then "~>".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/image_postscript.h"
#include "host/jpeg_input.h"

std::string JpegInputProblem(const std::uint8_t* data, std::size_t size) {
  qv::host::JpegInfo info;
  std::string error;
  if (!qv::host::ReadJpegInfo(data, size, info, error)) return error.empty() ? "a refusal without a message" : "";
  if (info.width == 0 || info.height == 0) return "a JPEG without a size was taken";
  if (info.components != 1 && info.components != 3) return "a JPEG of another colour space was taken";
  std::string text;
  qv::host::Ascii85Writer writer([&](std::string_view s) { text += s; });
  writer.Put(data, size);
  writer.End();
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "~>") != 0) return "the data do not end with ~>";
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line != "~>" && (line.empty() || line[0] != ' ')) return "a data line that does not start with a space";
    for (const char c : line) {
      if (c != ' ' && c != 'z' && c != '~' && c != '>' && (c < '!' || c > 'u')) return "a character outside ASCII85";
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!JpegInputProblem(data, size).empty()) std::abort();
  return 0;
}
