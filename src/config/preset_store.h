// Where a user's stored preset keeps its PJL block, and what that block holds. The preset PJL
// writer keeps a PresetStore on its stack for its two calls (size, then bytes).
#pragma once

#include "platform/win/types.h"

namespace qv::config {

inline constexpr std::size_t kPresetKeyPathUnits = 256;

class PresetStore {
 public:
  PresetStore() = default;
  PresetStore(const PresetStore&) = delete;
  PresetStore& operator=(const PresetStore&) = delete;
  // Closes the preset's key when it was opened.
  ~PresetStore();

  WCHAR keyPath[kPresetKeyPathUnits] = {};  // below HKEY_CURRENT_USER
  HKEY key = nullptr;                       // the named preset's key, opened by the first read
};

// keyPath = "Software\Quenvalle\<the printer's QVRestrictedUserGuid>\BCM", or "\BCM" when the
// printer or its value cannot be read. False when the path does not fit.
bool BuildPresetKeyPath(PresetStore& store, const WCHAR* printerName);

// *size 0: *size becomes the size of the preset's PJL file. Otherwise exactly *size bytes of
// the file are read into buffer. False when the preset key, its "PJLLocation" value or the
// file cannot be read.
bool ReadPresetPJL(PresetStore& store, const WCHAR* presetName, BYTE* buffer, DWORD* size);

}  // namespace qv::config
