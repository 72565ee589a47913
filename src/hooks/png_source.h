// PNG images that applications pass through to the driver: the check that answers whether the
// driver takes one, and the decoding that turns an accepted PNG source surface into an ordinary
// 24-bit bottom-up BGR bitmap before the core driver sees it. JPEG is never taken.
#pragma once

#include <cstdint>

#include "platform/gdi/engine_objects.h"
#include "platform/gdi/types.h"
#include "platform/win/types.h"

namespace qv::hooks {

// The PNG file signature.
inline constexpr BYTE kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The most pixel memory a decode allocates for one image (decoded or stretched): a header that
// claims more, or a size whose buffer would not fit in 32 bits, fails the decode instead.
inline constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{1} << 28;

// True when `data` holds a PNG image the driver takes: the signature and a header chunk that
// libpng accepts, any colour type but RGB with alpha (6). Reads the signature and the header
// chunk (33 bytes) and nothing after them; false for null data or size 0.
bool IsAcceptablePng(const BYTE* data, ULONG size);

// The bitmap that replaces a PNG source for one hooked call. It owns its pixel buffer, the
// bitmap and the lock on it; Release (and the destructor) unlocks and deletes the surface,
// frees the buffer and clears the record. A record that holds nothing releases nothing.
struct SubstituteSurface {
  SubstituteSurface() = default;
  ~SubstituteSurface() { Release(); }
  SubstituteSurface(const SubstituteSurface&) = delete;
  SubstituteSurface& operator=(const SubstituteSurface&) = delete;

  void Release();

  BYTE* pvBits = nullptr;  // the pixel buffer, bottom-up lines of `stride` bytes
  LONG cjBits = 0;         // its size in bytes
  HBITMAP hbm = nullptr;
  SURFOBJ* pso = nullptr;  // the locked surface, what the core driver receives
};

// Line width of a 24-bit bitmap `width` pixels wide: whole DWORDs.
constexpr std::uint64_t Stride24(std::uint64_t width) { return ((width * 24 + 7) / 8 + 3) & ~std::uint64_t{3}; }

// Decodes the PNG held by psoSrc (pvBits, cjBits) into `record`: a locked BMF_24BPP bitmap of
// psoSrc's declared size (sizlBitmap, signs dropped), associated with psoDest's device, lines
// bottom-up, samples blue, green, red. Palette, grey and 16-bit images are expanded or reduced
// to 8-bit RGB and gamma-corrected for a 2.2 display when the file gives its gamma; an image
// that keeps an alpha channel (RGB with alpha, a transparency chunk, grey with alpha) fails.
// When the image's own size differs from the declared size it is stretched to it, whole pixels
// kept (COLORONCOLOR).
// True with the record filled; false with the record empty on any failure: a damaged or
// truncated file, a size over kMaxPixelBytes, a surface the engine refuses.
bool DecodePngSource(SubstituteSurface* record, SURFOBJ* psoSrc, SURFOBJ* psoDest);

}  // namespace qv::hooks
