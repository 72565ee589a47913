// Inside the surface services: sizes of bitmap lines by format.
#pragma once

#include <cstdint>

#include "platform/gdi/engine_objects.h"
#include "platform/gdi/types.h"

namespace qv::gdi {

// Bits per pixel of an uncompressed bitmap format; 0 for any other.
constexpr ULONG BitsPerPixel(ULONG iFormat) {
  switch (iFormat) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

// Bytes that one line of `width` pixels needs, and the same rounded up to whole DWORDs.
constexpr std::uint64_t LineBytes(LONG width, ULONG bits) {
  return (static_cast<std::uint64_t>(width) * bits + 7) / 8;
}
constexpr std::uint64_t DwordLineBytes(LONG width, ULONG bits) { return (LineBytes(width, bits) + 3) & ~std::uint64_t{3}; }

}  // namespace qv::gdi
