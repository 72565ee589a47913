#include "host/bitmap_drawing.h"

#include <cstring>
#include <string>
#include <vector>

#include "host/image_postscript.h"
#include "host/jpeg_input.h"
#include "platform/ddk/devmode.h"
#include "platform/ddk/driver_objects.h"
#include "platform/gdi/engine_objects.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::host {
namespace {

BOOL Refuse() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

DEVOBJ* DeviceOf(SURFOBJ* pso) {
  auto* pdevobj = pso != nullptr ? static_cast<DEVOBJ*>(pso->dhpdev) : nullptr;
  if (pdevobj == nullptr || pso->dhpdev == INVALID_HANDLE_VALUE || pdevobj->pDrvProcs == nullptr ||
      pdevobj->pDrvProcs->DrvWriteSpoolBuf == nullptr || pdevobj->pPublicDM == nullptr ||
      pdevobj->pPublicDM->dmYResolution <= 0) {
    return nullptr;
  }
  return pdevobj;
}

// Bytes a pixel of a bitmap format, 0 for one that is not drawn.
unsigned PixelBytes(ULONG format) {
  switch (format) {
    case BMF_8BPP: return 1;
    case BMF_24BPP: return 3;
    case BMF_32BPP: return 4;
    default: return 0;
  }
}

}  // namespace

BOOL DrawBitmap(SURFOBJ* psoDest, SURFOBJ* psoSrc, const RECTL* prclDest, const RECTL* prclSrc) {
  DEVOBJ* device = DeviceOf(psoDest);
  if (device == nullptr || psoSrc == nullptr || prclDest == nullptr) return Refuse();
  const RECTL whole{0, 0, psoSrc->sizlBitmap.cx, psoSrc->sizlBitmap.cy};
  const RECTL src = prclSrc != nullptr ? *prclSrc : whole;
  const RECTL& dst = *prclDest;
  if (dst.right <= dst.left || dst.bottom <= dst.top || src.right <= src.left || src.bottom <= src.top ||
      src.left < 0 || src.top < 0 || src.right > whole.right || src.bottom > whole.bottom) {
    return Refuse();
  }
  const double k = 72.0 / device->pPublicDM->dmYResolution;
  const double pageLength = psoDest->sizlBitmap.cy * k;
  const ImageBox target{dst.left * k, pageLength - dst.bottom * k, (dst.right - dst.left) * k,
                        (dst.bottom - dst.top) * k};
  auto write = [device](std::string_view text) {
    device->pDrvProcs->DrvWriteSpoolBuf(device, const_cast<char*>(text.data()), static_cast<DWORD>(text.size()));
  };

  if (psoSrc->iBitmapFormat == BMF_JPEG) {
    const auto* data = static_cast<const unsigned char*>(psoSrc->pvBits);
    JpegInfo info;
    std::string error;
    if (!ReadJpegInfo(data, psoSrc->cjBits, info, error)) return Refuse();
    // The whole picture is placed so that the source rectangle fills the target; the rest is
    // clipped away.
    const double sx = target.width / (src.right - src.left), sy = target.height / (src.bottom - src.top);
    const ImageBox box{target.x - src.left * sx, target.y - (whole.bottom - src.bottom) * sy, whole.right * sx,
                       whole.bottom * sy};
    const bool cropped = src.left != 0 || src.top != 0 || src.right != whole.right || src.bottom != whole.bottom;
    if (static_cast<LONG>(info.width) != whole.right || static_cast<LONG>(info.height) != whole.bottom) return Refuse();
    write(ImageHead(ImageData::kDct, info.width, info.height, info.components, box, cropped ? &target : nullptr));
    Ascii85Writer a85(write);
    a85.Put(data, psoSrc->cjBits);
    a85.End();
    write(kImageTail);
    return TRUE;
  }

  const unsigned pixelBytes = PixelBytes(psoSrc->iBitmapFormat);
  if (pixelBytes == 0 || psoSrc->pvScan0 == nullptr) return Refuse();
  const bool gray = pixelBytes == 1;
  const auto columns = static_cast<size_t>(src.right - src.left);
  const auto rows = static_cast<size_t>(src.bottom - src.top);
  const size_t outBytes = gray ? 1 : 3;
  // Kept from call to call: a page's bands are all of one size.
  thread_local std::vector<unsigned char> samples;
  samples.resize(columns * rows * outBytes);
  unsigned char* out = samples.data();
  for (LONG y = src.top; y < src.bottom; ++y) {
    const auto* line = static_cast<const unsigned char*>(psoSrc->pvScan0) + static_cast<std::ptrdiff_t>(y) * psoSrc->lDelta +
                       static_cast<size_t>(src.left) * pixelBytes;
    if (gray) {
      std::memcpy(out, line, columns);
      out += columns;
    } else {
      for (size_t x = 0; x < columns; ++x, line += pixelBytes, out += 3) {
        out[0] = line[2], out[1] = line[1], out[2] = line[0];
      }
    }
  }
  write(ImageHead(gray ? ImageData::kGray : ImageData::kRgb, static_cast<unsigned>(columns),
                  static_cast<unsigned>(rows), gray ? 1 : 3, target, nullptr));
  const std::string_view packed = FlateCompress(samples.data(), samples.size());
  Ascii85Writer a85(write);
  a85.Put(reinterpret_cast<const unsigned char*>(packed.data()), packed.size());
  a85.End();
  write(kImageTail);
  return TRUE;
}

}  // namespace qv::host
