// The record that the core driver hands in (pOEMDMIn), expanded, with the number of bytes that
// may be read from it. Older layouts expand to their own, shorter length and a stored form may
// expand to as little as its header, so every field is read through Field, which answers 0 for
// a field beyond the readable bytes.
#pragma once

#include <cstddef>
#include <cstring>

#include "devmode/devmode_zlib.h"
#include "devmode/oem_devmode.h"
#include "platform/win/types.h"

namespace qv::devmode {

struct IncomingRecord {
  BYTE* bytes = nullptr;  // null when pOEMDMIn is missing or does not expand
  DWORD length = 0;       // the expanded length Expand reported; 0 when it reported none
  DWORD readable = 0;

  explicit operator bool() const { return bytes != nullptr; }
  OEMDevMode* Record() const { return reinterpret_cast<OEMDevMode*>(bytes); }

  template <typename T>
  T Field(std::size_t offset) const {
    T value{};
    if (bytes && offset + sizeof(T) <= readable) std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
  }
  template <typename T>
  bool Set(std::size_t offset, T value) const {
    if (!bytes || offset + sizeof(T) > readable) return false;
    std::memcpy(bytes + offset, &value, sizeof(T));
    return true;
  }
  DWORD Version() const { return Field<DWORD>(offsetof(OEMDevMode, dwVersion)); }
  bool IsCurrent() const { return bytes && Version() == kOEMDevModeVersion; }
};

// Expands pOEMDMIn with zlib (which owns the result). A record already in the expanded form is
// used in place: Expand reports no length for it, and only the 5096 bytes the core driver was
// told to hand over are read.
inline IncomingRecord ExpandIncoming(DevModeZLIB& zlib, void* oemDMIn) {
  IncomingRecord in;
  if (!oemDMIn) return in;
  BOOL ok = FALSE;
  in.bytes = zlib.Expand(oemDMIn, &ok, &in.length);
  if (!in.bytes || !ok) return IncomingRecord{};
  in.readable = in.length ? in.length : kOEMDevModeStoredSize;
  return in;
}

}  // namespace qv::devmode
