#include "frame/stored_devmode.h"

#include <cstring>

namespace qv::frame {

OEMDevMode* ExpandStoredDevMode(DevModeZLIB& zlib, const void* stored) {
  if (stored == nullptr) return nullptr;
  DWORD header[3];
  std::memcpy(header, stored, sizeof header);
  if (header[0] != kOEMDevModeStoredSize || header[1] != kOEMDevModeStoredSignature) return nullptr;
  // Expand only reads the stored form, whatever its parameter says.
  DWORD size = 0;
  BYTE* expanded = zlib.Expand(const_cast<void*>(stored), nullptr, &size);
  if (expanded == nullptr || size != kOEMDevModeSize) return nullptr;
  return reinterpret_cast<OEMDevMode*>(expanded);
}

bool StoreDevMode(DevModeZLIB& zlib, OEMDevMode* record, void* stored) {
  BYTE* packed = zlib.Compress(record);
  if (packed == nullptr || stored == nullptr) return false;
  std::memcpy(stored, packed, kOEMDevModeStoredSize);
  return true;
}

}  // namespace qv::frame
