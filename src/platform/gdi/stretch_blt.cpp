#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/gdi/engine.h"
#include "platform/gdi/surface_geometry.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

// Where one destination line or column takes its pixels from: the source pixel under its
// centre, and the span [first, end) it covers (used when a shrink combines pixels).
struct Span {
  LONG centre;
  LONG first;
  LONG end;
};

// Spans for `count` destination pixels over the source range [from, from + length), in order
// from the destination's low edge; mirrored reverses them.
std::vector<Span> Spans(LONG from, LONG length, LONG count, bool mirrored) {
  std::vector<Span> spans(static_cast<std::size_t>(count));
  const auto len = static_cast<std::int64_t>(length);
  const auto n = static_cast<std::int64_t>(count);
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t u = mirrored ? n - 1 - i : i;
    Span& s = spans[static_cast<std::size_t>(i)];
    s.centre = from + static_cast<LONG>(((2 * u + 1) * len) / (2 * n));
    s.first = from + static_cast<LONG>((u * len) / n);
    s.end = from + static_cast<LONG>(((u + 1) * len + n - 1) / n);
    if (s.end <= s.first) s.end = s.first + 1;
  }
  return spans;
}

BYTE* Line(SURFOBJ* pso, LONG y) { return static_cast<BYTE*>(pso->pvScan0) + static_cast<std::ptrdiff_t>(y) * pso->lDelta; }

bool Fail() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

bool UsableBitmap(const SURFOBJ* pso) {
  return pso->pvScan0 != nullptr && pso->sizlBitmap.cx > 0 && pso->sizlBitmap.cy > 0 &&
         static_cast<std::uint64_t>(pso->lDelta < 0 ? -static_cast<std::int64_t>(pso->lDelta) : pso->lDelta) >=
             qv::gdi::LineBytes(pso->sizlBitmap.cx, qv::gdi::BitsPerPixel(pso->iBitmapFormat));
}

// One destination pixel from the source pixels of a block, by the stretching mode.
void Combine(ULONG iMode, const std::vector<const BYTE*>& lines, const Span& column, ULONG bytes, BYTE* out) {
  if (iMode == HALFTONE) {
    std::uint64_t sums[4] = {};
    std::uint64_t count = 0;
    for (const BYTE* line : lines) {
      for (LONG x = column.first; x < column.end; ++x, ++count) {
        for (ULONG b = 0; b < bytes; ++b) sums[b] += line[static_cast<std::size_t>(x) * bytes + b];
      }
    }
    for (ULONG b = 0; b < bytes; ++b) out[b] = static_cast<BYTE>((sums[b] + count / 2) / count);
    return;
  }
  const bool keepDark = iMode == BLACKONWHITE;
  for (ULONG b = 0; b < bytes; ++b) out[b] = keepDark ? 0xFF : 0x00;
  for (const BYTE* line : lines) {
    for (LONG x = column.first; x < column.end; ++x) {
      const BYTE* pixel = line + static_cast<std::size_t>(x) * bytes;
      for (ULONG b = 0; b < bytes; ++b) out[b] = keepDark ? (out[b] & pixel[b]) : (out[b] | pixel[b]);
    }
  }
}

}  // namespace

namespace {

BOOL StretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                RECTL* prclSrc, ULONG iMode) {
  if (psoDest == nullptr || psoSrc == nullptr || prclDest == nullptr || prclSrc == nullptr || psoMask != nullptr)
    return Fail();
  if (iMode < BLACKONWHITE || iMode > HALFTONE) return Fail();
  if (pxlo != nullptr && (pxlo->flXlate & XO_TRIVIAL) == 0) return Fail();
  if (pco != nullptr && pco->iDComplexity != DC_TRIVIAL && pco->iDComplexity != DC_RECT) return Fail();
  const ULONG bits = qv::gdi::BitsPerPixel(psoSrc->iBitmapFormat);
  if (psoDest->iBitmapFormat != psoSrc->iBitmapFormat || bits < 8 || bits % 8 != 0) return Fail();
  if (!UsableBitmap(psoSrc) || !UsableBitmap(psoDest)) return Fail();
  const ULONG bytes = bits / 8;

  const RECTL src = *prclSrc;
  if (src.left < 0 || src.top < 0 || src.right <= src.left || src.bottom <= src.top ||
      src.right > psoSrc->sizlBitmap.cx || src.bottom > psoSrc->sizlBitmap.cy)
    return Fail();

  const RECTL dst = *prclDest;
  const bool mirrorX = dst.right < dst.left;
  const bool mirrorY = dst.bottom < dst.top;
  const std::int64_t dl = std::min(dst.left, dst.right), dr = std::max(dst.left, dst.right);
  const std::int64_t dt = std::min(dst.top, dst.bottom), db = std::max(dst.top, dst.bottom);
  if (dr - dl > 0x7FFFFFFF || db - dt > 0x7FFFFFFF) return Fail();
  const LONG dw = static_cast<LONG>(dr - dl), dh = static_cast<LONG>(db - dt);
  if (dw == 0 || dh == 0) return TRUE;

  // The part of the destination rectangle that is drawn: inside the surface and the clip.
  std::int64_t cl = std::max<std::int64_t>(dl, 0), cr = std::min<std::int64_t>(dr, psoDest->sizlBitmap.cx);
  std::int64_t ct = std::max<std::int64_t>(dt, 0), cb = std::min<std::int64_t>(db, psoDest->sizlBitmap.cy);
  if (pco != nullptr && pco->iDComplexity == DC_RECT) {
    cl = std::max<std::int64_t>(cl, pco->rclBounds.left);
    cr = std::min<std::int64_t>(cr, pco->rclBounds.right);
    ct = std::max<std::int64_t>(ct, pco->rclBounds.top);
    cb = std::min<std::int64_t>(cb, pco->rclBounds.bottom);
  }
  if (cl >= cr || ct >= cb) return TRUE;

  const LONG sw = src.right - src.left, sh = src.bottom - src.top;
  const std::vector<Span> columns = Spans(src.left, sw, dw, mirrorX);
  const std::vector<Span> rows = Spans(src.top, sh, dh, mirrorY);
  const bool combine = iMode != COLORONCOLOR && (sw > dw || sh > dh);

  std::vector<const BYTE*> blockLines;
  if (combine) blockLines.reserve(static_cast<std::size_t>(sh / dh + 2));
  for (std::int64_t y = ct; y < cb; ++y) {
    const Span& row = rows[static_cast<std::size_t>(y - dt)];
    BYTE* out = Line(psoDest, static_cast<LONG>(y)) + static_cast<std::size_t>(cl) * bytes;
    if (!combine) {
      const BYTE* in = Line(psoSrc, row.centre);
      for (std::int64_t x = cl; x < cr; ++x, out += bytes) {
        std::memcpy(out, in + static_cast<std::size_t>(columns[static_cast<std::size_t>(x - dl)].centre) * bytes, bytes);
      }
      continue;
    }
    // A shrink in a combining mode: every source pixel of the block counts; a direction that
    // is enlarged keeps its centre pixel.
    blockLines.clear();
    if (sh > dh) {
      for (LONG sy = row.first; sy < row.end; ++sy) blockLines.push_back(Line(psoSrc, sy));
    } else {
      blockLines.push_back(Line(psoSrc, row.centre));
    }
    for (std::int64_t x = cl; x < cr; ++x, out += bytes) {
      Span column = columns[static_cast<std::size_t>(x - dl)];
      if (sw <= dw) column = {column.centre, column.centre, column.centre + 1};
      Combine(iMode, blockLines, column, bytes, out);
    }
  }
  return TRUE;
}

}  // namespace

BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* /*pca*/, POINTL* /*pptlHTOrg*/, RECTL* prclDest, RECTL* prclSrc,
                   POINTL* /*pptlMask*/, ULONG iMode) {
  // The mapping tables are allocated before the destination is touched.
  try {
    return StretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, prclDest, prclSrc, iMode);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}
