// DevModeZLIB: converts the private device mode between its expanded form (the 14000-byte
// OEMDevMode) and its stored form, which is what the core driver and the spooler keep:
//
//   offset 0   u32  dwSize       5096
//   offset 4   u32  dwSignature  0x51565549 ("QVUI"; the expanded form has 0x51564544)
//   offset 8   u32  dwVersion    the expanded record's version, unchanged
//   offset 12  5084 bytes        a zlib stream (RFC 1950) of the whole 14000-byte record,
//                                zero after the end of the stream
//
// The object owns two buffers, the stored one (last Compress) and the expanded one (last Expand
// or CreateExpanded); each operation frees the previous buffer of its kind before it makes a new
// one, so a returned pointer stays valid until the next operation of the same kind or until the
// object is destroyed. Make the object on the stack for one plug-in call. Buffers come from the
// module's allocation operators and are zero-filled.
#pragma once

#include <memory>

#include "devmode/oem_devmode.h"
#include "platform/win/types.h"

// The stream area of the stored form; a record that does not compress into it cannot be stored.
inline constexpr DWORD kStoredStreamOffset = 12;
inline constexpr DWORD kStoredStreamLimit = kOEMDevModeStoredSize - kStoredStreamOffset;  // 5084
// A stored stream that expands beyond this is rejected.
inline constexpr DWORD kExpandProbeLimit = 20480;

class DevModeZLIB {
 public:
  DevModeZLIB() = default;
  DevModeZLIB(const DevModeZLIB&) = delete;
  DevModeZLIB& operator=(const DevModeZLIB&) = delete;

  // record: an expanded record (14000 readable bytes) or a stored form. A stored form is
  // returned unchanged; an expanded record is compressed into a new 5096-byte stored form.
  // Null when the signature is neither, when the stream would exceed 5084 bytes, or on failure.
  BYTE* Compress(void* record);

  // stored: a stored form (5096 readable bytes) or an expanded record (12 readable bytes for
  // its header). An expanded record is returned unchanged with *ok 1 and *size not written.
  // A stored form is inflated into a new buffer of exactly the expanded length, which is
  // reported in *size (older layouts expand to their own, shorter length); its dwSignature
  // becomes 0x51564544. Bytes after the end of the stream are ignored. Null with *ok 0 for
  // another signature, a null input, a stream that is corrupt, truncated, longer than 20480
  // bytes or shorter than the record header, or a failed allocation. ok and size may be null.
  BYTE* Expand(void* stored, BOOL* ok = nullptr, DWORD* size = nullptr);

  // A new zero-filled 14000-byte record (the expanded buffer), or null.
  OEMDevMode* CreateExpanded();

 private:
  std::unique_ptr<BYTE[]> stored_;
  std::unique_ptr<BYTE[]> expanded_;
};
