// Arbitrary bytes as a private device mode: expanded (or taken as an expanded record), then
// converted when a converter claims it, then stored and expanded again. A converted record that
// fits the stored form must come back byte for byte.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "devmode/convert_devmode.h"
#include "devmode/defaults.h"
#include "devmode/devmode_zlib.h"

namespace {

void ConvertAndStore(const BYTE* record, std::size_t length) {
  if (length < sizeof(OEM_DMEXTRAHEADER)) return;
  std::unique_ptr<IConvertOEMDevMode> converter = CreateConverter(record);
  if (!converter) return;
  DEVMODEW pub{};
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.pPublicDMIn = &pub;
  DevModeZLIB zlib;
  OEMDevMode* target = zlib.CreateExpanded();
  if (!target || !Defaults(&param, target)) return;
  if (!converter->Convert(record, static_cast<DWORD>(length), &pub, target)) return;

  std::vector<BYTE> expected(reinterpret_cast<BYTE*>(target), reinterpret_cast<BYTE*>(target) + kOEMDevModeSize);
  DevModeZLIB packer;
  BYTE* stored = packer.Compress(target);
  if (!stored) return;
  std::vector<BYTE> storedCopy(stored, stored + kOEMDevModeStoredSize);
  DWORD size = 0;
  BOOL ok = FALSE;
  const BYTE* back = packer.Expand(storedCopy.data(), &ok, &size);
  if (!back || !ok || size != kOEMDevModeSize || std::memcmp(back, expected.data(), size) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The core driver hands over at least the 5096 bytes of a stored form.
  std::vector<BYTE> buffer(std::max<std::size_t>(size, kOEMDevModeStoredSize), 0);
  if (size) std::memcpy(buffer.data(), data, size);
  DevModeZLIB zlib;
  BOOL ok = FALSE;
  DWORD length = 0;
  const BYTE* expanded = zlib.Expand(buffer.data(), &ok, &length);
  if (!expanded) return 0;
  if (expanded == buffer.data()) {
    // Already expanded: the record is exactly the input, so reads past it are caught.
    const std::vector<BYTE> exact(data, data + size);
    ConvertAndStore(exact.data(), exact.size());
  } else {
    ConvertAndStore(expanded, length);
  }
  return 0;
}
