// JPEG photos (image/jpeg) as documents: libjpeg-turbo reads the header for the image's size,
// components and density, and so checks that the file is a JPEG it can decode. The compressed
// data go into the job as they are (DCTDecode); the host never decodes and encodes them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::host {

struct JpegInfo {
  unsigned width = 0, height = 0;
  int components = 0;          // 1 (grey) or 3 (colour)
  double xdpi = 0, ydpi = 0;   // the file's density; 0 when it gives none
};

// True when the bytes start a JPEG file (its start-of-image marker and another marker).
bool IsJpeg(const char* head, std::size_t size);

// The header of the JPEG held by `data`; false with libjpeg's reason (or why it cannot be
// printed: a colour space other than grey and YCbCr/RGB, such as CMYK) in `error`.
bool ReadJpegInfo(const unsigned char* data, std::size_t size, JpegInfo& info, std::string& error);

// The header of the JPEG file at `path`, read in blocks as libjpeg asks for them; throws
// JobError(2) with the file's name for a file that cannot be read or printed.
JpegInfo ReadJpegFileInfo(const std::string& path);

}  // namespace qv::host
