// Arbitrary bytes as a PNG source surface: the passthrough check and the decoding into a 24-bit
// substitute bitmap. Input: two bytes for the declared width and height (each 1 to 64; both 0
// takes the size the header claims), then the image file.
//
// Checked: nothing is read past the file (the file is an exact heap copy); a decode that
// succeeds gives a locked 24-bit bitmap of the declared size over a buffer of its whole size,
// and only for an image that the check accepts; releasing the record leaves no surface behind.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "hooks/png_source.h"
#include "platform/gdi/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size - 2 > 0xFFFFFFFFu) return 0;
  const std::size_t fileSize = size - 2;
  std::unique_ptr<std::uint8_t[]> file(new std::uint8_t[fileSize == 0 ? 1 : fileSize]);
  if (fileSize > 0) std::memcpy(file.get(), data + 2, fileSize);

  SIZEL declared{data[0] % 64 + 1, data[1] % 64 + 1};
  if (data[0] == 0 && data[1] == 0 && fileSize >= 24) {
    auto word = [&](std::size_t at) {
      return static_cast<LONG>((file[at] << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3]);
    };
    declared = {word(16), word(20)};
  }

  const auto fileLength = static_cast<ULONG>(fileSize);
  const bool accepted = qv::hooks::IsAcceptablePng(fileSize > 0 ? file.get() : nullptr, fileLength);

  const std::size_t surfaces = qv::gdi::LiveSurfaceCount();
  SURFOBJ source{};
  source.iBitmapFormat = BMF_PNG;
  source.pvBits = fileSize > 0 ? file.get() : nullptr;
  source.cjBits = fileLength;
  source.sizlBitmap = declared;
  SURFOBJ destination{};
  destination.hdev = reinterpret_cast<HDEV>(0x1);
  {
    qv::hooks::SubstituteSurface record;
    if (qv::hooks::DecodePngSource(&record, &source, &destination)) {
      if (!accepted || record.pso == nullptr) abort();
      const SURFOBJ& so = *record.pso;
      const auto width = static_cast<std::uint64_t>(declared.cx < 0 ? -static_cast<std::int64_t>(declared.cx) : declared.cx);
      const auto height = static_cast<std::uint64_t>(declared.cy < 0 ? -static_cast<std::int64_t>(declared.cy) : declared.cy);
      if (so.iBitmapFormat != BMF_24BPP || static_cast<std::uint64_t>(so.sizlBitmap.cx) != width ||
          static_cast<std::uint64_t>(so.sizlBitmap.cy) != height ||
          static_cast<std::uint64_t>(record.cjBits) != qv::hooks::Stride24(width) * height)
        abort();
      // Every byte of the bitmap is there (a sanitizer build sees a short buffer).
      unsigned sum = 0;
      for (LONG i = 0; i < record.cjBits; ++i) sum += record.pvBits[i];
      volatile unsigned keep = sum;
      (void)keep;
    } else if (record.pso != nullptr || record.pvBits != nullptr || record.hbm != nullptr) {
      abort();
    }
  }
  if (qv::gdi::LiveSurfaceCount() != surfaces) abort();
  return 0;
}
