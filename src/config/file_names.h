// Names and versions of driver files.
#pragma once

#include "platform/win/types.h"

namespace qv::config {

inline constexpr std::size_t kFileNameUnits = 256;  // each output, terminator included

// pathCopy receives the path (cut at 255 units); fileName the text after its last backslash,
// upper-cased (empty without a backslash). Answers fileName.
WCHAR* GetUpperFileName(const WCHAR* path, WCHAR* pathCopy, WCHAR* fileName);

// text (256 bytes) receives the file version "a.b.c.d" from the file's version resource.
// False when the file has none (hasVersion untouched) or it cannot be read (hasVersion 1).
bool GetFileVersionText(const WCHAR* file, char* text, DWORD* hasVersion);

}  // namespace qv::config
