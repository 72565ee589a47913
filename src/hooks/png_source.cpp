#include "hooks/png_source.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/gdi/engine.h"

namespace qv::hooks {

namespace {

// The PNG bytes as libpng reads them, after the signature. A read that would pass the end of
// the data is an error: libpng never sees bytes that are not there. `limit` stops the reading
// earlier: a read that starts at it ends the reading with `reachedLimit` set.
struct PngCursor {
  std::uint32_t position = sizeof kPngSignature;
  std::uint32_t size = 0;
  const BYTE* data = nullptr;
  std::uint32_t limit = UINT32_MAX;
  bool reachedLimit = false;
};

// Signature, then the header chunk: length, type, 13 bytes of data, CRC.
constexpr std::uint32_t kHeaderEnd = sizeof kPngSignature + 4 + 4 + 13 + 4;

void ReadFromCursor(png_structp png, png_bytep out, size_t length) {
  auto* cursor = static_cast<PngCursor*>(png_get_io_ptr(png));
  if (cursor->position >= cursor->limit) {
    cursor->reachedLimit = true;
    png_error(png, "read limit");
  }
  if (length > cursor->size - cursor->position) png_error(png, "read past the end of the data");
  std::memcpy(out, cursor->data + cursor->position, length);
  cursor->position += static_cast<std::uint32_t>(length);
}

// libpng's failures leave through its error jump; nothing is printed.
void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// libpng's memory comes from the module's allocation operators like every other block.
png_voidp PngAlloc(png_structp, png_alloc_size_t size) { return ::operator new(size, std::nothrow); }
void PngFree(png_structp, png_voidp block) { ::operator delete(block); }

bool HasPngSignature(const BYTE* data, ULONG size) {
  return data != nullptr && size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0;
}

// The header chunk must come first. libpng would read past an ancillary chunk in front of it,
// so the decoding would take files that the check, which reads only the first chunk, refuses.
bool HeaderChunkFirst(const BYTE* data, ULONG size) {
  return size >= sizeof kPngSignature + 8 && std::memcmp(data + sizeof kPngSignature + 4, "IHDR", 4) == 0;
}

// libpng's read and info structures, destroyed with the object.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngCursor cursor;
  png_bytep* rows = nullptr;

  PngReader(const BYTE* data, ULONG size) {
    cursor.data = data;
    cursor.size = size;
    png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning, nullptr, PngAlloc,
                                   PngFree);
    if (png != nullptr) info = png_create_info_struct(png);
  }
  ~PngReader() {
    delete[] rows;
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  bool Ready() const { return png != nullptr && info != nullptr; }
};

// The functions below that set libpng's error jump hold no object with a destructor, and every
// variable they change after setjmp is read only before the next libpng call could jump.

// The header chunk's colour type, read with libpng from `reader` limited to the header;
// -1 when libpng refuses the header.
int HeaderColorType(PngReader* reader) {
  png_structp png = reader->png;
  png_infop info = reader->info;
  reader->cursor.limit = kHeaderEnd;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &reader->cursor, ReadFromCursor);
    png_set_sig_bytes(png, sizeof kPngSignature);
    png_read_info(png, info);  // stops at the limit, after the header chunk
  }
  // Only the stop at the end of the header is expected; any other end is a damaged header. The
  // header chunk was taken when libpng knows a width (it refuses 0).
  if (!reader->cursor.reachedLimit || png_get_image_width(png, info) == 0) return -1;
  if (setjmp(png_jmpbuf(png)) != 0) return -1;
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = -1;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
  return colorType;
}

// The pixel geometry that DecodeImage settles on before it reads the image.
struct Geometry {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  std::uint64_t stride = 0;
};

// Reads the header, sets the transformations and checks that 24-bit pixels result.
bool PrepareImage(PngReader* reader, Geometry* geometry) {
  png_structp png = reader->png;
  png_infop info = reader->info;
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_read_fn(png, &reader->cursor, ReadFromCursor);
  png_set_sig_bytes(png, sizeof kPngSignature);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
  if (colorType == PNG_COLOR_TYPE_RGB_ALPHA) return false;

  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  double fileGamma = 0;
  if (png_get_gAMA(png, info, &fileGamma) != 0) png_set_gamma(png, 2.2, fileGamma);
  png_set_bgr(png);
  // Interlaced images are read whole: png_read_image runs the passes itself.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  if (png_get_channels(png, info) * png_get_bit_depth(png, info) != 24) return false;
  geometry->width = width;
  geometry->height = height;
  geometry->stride = Stride24(width);
  return true;
}

// Reads the image into `rows` (one pointer per image line) and the chunks after it.
bool ReadImage(PngReader* reader) {
  png_structp png = reader->png;
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_read_image(png, reader->rows);
  png_read_end(png, nullptr);
  return true;
}

// A locked BMF_24BPP bitmap of width x height over a buffer of its own, in `record`;
// false when the size is over the limit or anything is refused.
bool MakeSurface(SubstituteSurface* record, std::uint64_t width, std::uint64_t height, SURFOBJ* psoDest) {
  const std::uint64_t stride = Stride24(width);
  const std::uint64_t bytes = stride * height;
  if (width == 0 || height == 0 || bytes > kMaxPixelBytes) return false;
  record->pvBits = new (std::nothrow) BYTE[bytes];
  if (record->pvBits == nullptr) return false;
  record->cjBits = static_cast<LONG>(bytes);
  const SIZEL size{static_cast<LONG>(width), static_cast<LONG>(height)};
  record->hbm = EngCreateBitmap(size, static_cast<LONG>(stride), BMF_24BPP, 0, record->pvBits);
  if (record->hbm == nullptr) return false;
  if (!EngAssociateSurface(static_cast<HSURF>(record->hbm), psoDest->hdev, 0)) return false;
  record->pso = EngLockSurface(static_cast<HSURF>(record->hbm));
  return record->pso != nullptr;
}

std::uint64_t Magnitude(LONG value) { return static_cast<std::uint64_t>(value < 0 ? -static_cast<std::int64_t>(value) : value); }

// Moves what `from` holds into `to` (which must be empty) and leaves `from` empty.
void MoveInto(SubstituteSurface* to, SubstituteSurface* from) {
  to->pvBits = from->pvBits;
  to->cjBits = from->cjBits;
  to->hbm = from->hbm;
  to->pso = from->pso;
  from->pvBits = nullptr;
  from->cjBits = 0;
  from->hbm = nullptr;
  from->pso = nullptr;
}

}  // namespace

void SubstituteSurface::Release() {
  if (pso != nullptr) EngUnlockSurface(pso);
  if (hbm != nullptr) EngDeleteSurface(static_cast<HSURF>(hbm));
  delete[] pvBits;
  pvBits = nullptr;
  cjBits = 0;
  hbm = nullptr;
  pso = nullptr;
}

bool IsAcceptablePng(const BYTE* data, ULONG size) {
  if (!HasPngSignature(data, size) || !HeaderChunkFirst(data, size)) return false;
  PngReader reader(data, size);
  if (!reader.Ready()) return false;
  const int colorType = HeaderColorType(&reader);
  return colorType >= 0 && colorType != PNG_COLOR_TYPE_RGB_ALPHA;
}

bool DecodePngSource(SubstituteSurface* record, SURFOBJ* psoSrc, SURFOBJ* psoDest) {
  if (record == nullptr || psoSrc == nullptr || psoDest == nullptr) return false;
  record->Release();
  const auto* data = static_cast<const BYTE*>(psoSrc->pvBits);
  if (!HasPngSignature(data, psoSrc->cjBits) || !HeaderChunkFirst(data, psoSrc->cjBits)) return false;
  const std::uint64_t declaredWidth = Magnitude(psoSrc->sizlBitmap.cx);
  const std::uint64_t declaredHeight = Magnitude(psoSrc->sizlBitmap.cy);
  if (declaredWidth == 0 || declaredHeight == 0 || Stride24(declaredWidth) * declaredHeight > kMaxPixelBytes)
    return false;

  {
    PngReader reader(data, psoSrc->cjBits);
    Geometry geometry;
    if (!reader.Ready() || !PrepareImage(&reader, &geometry)) return false;
    if (!MakeSurface(record, geometry.width, geometry.height, psoDest)) {
      record->Release();
      return false;
    }
    // Image line 0 is the top of the picture: the last line of the bottom-up buffer.
    reader.rows = new (std::nothrow) png_bytep[geometry.height];
    if (reader.rows == nullptr) {
      record->Release();
      return false;
    }
    BYTE* line = record->pvBits + (geometry.height - 1) * geometry.stride;
    for (png_uint_32 y = 0; y < geometry.height; ++y, line -= geometry.stride) reader.rows[y] = line;
    if (!ReadImage(&reader)) {
      record->Release();
      return false;
    }
  }

  const SIZEL decoded = record->pso->sizlBitmap;
  if (static_cast<std::uint64_t>(decoded.cx) == declaredWidth && static_cast<std::uint64_t>(decoded.cy) == declaredHeight)
    return true;
  SubstituteSurface stretched;
  if (!MakeSurface(&stretched, declaredWidth, declaredHeight, psoDest)) {
    record->Release();
    return false;
  }
  RECTL whole{0, 0, static_cast<LONG>(declaredWidth), static_cast<LONG>(declaredHeight)};
  RECTL source{0, 0, decoded.cx, decoded.cy};
  if (!EngStretchBlt(stretched.pso, record->pso, nullptr, nullptr, nullptr, nullptr, nullptr, &whole, &source,
                     nullptr, COLORONCOLOR)) {
    record->Release();
    return false;
  }
  record->Release();
  MoveInto(record, &stretched);
  return true;
}

}  // namespace qv::hooks
