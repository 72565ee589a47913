// Little-endian reads and writes at byte offsets of records that may not be aligned (records
// handed in by the core driver, bytes read from files).
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/win/types.h"

namespace qv::devmode {

inline DWORD ReadDword(const BYTE* record, std::size_t offset) {
  DWORD v;
  std::memcpy(&v, record + offset, sizeof v);
  return v;
}

inline void WriteDword(BYTE* record, std::size_t offset, DWORD value) { std::memcpy(record + offset, &value, sizeof value); }

}  // namespace qv::devmode
