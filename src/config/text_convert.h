// Conversions between UTF-16 and multi-byte text. Results are new blocks (config/block.h) that
// the caller frees with FreeBlock; on failure the out text is null.
#pragma once

#include "platform/win/types.h"

namespace qv::config {

// 1 with the text converted into a zero-filled block of 2 * n + 2 bytes (n: the bytes needed,
// terminator included); 0 when the text cannot be converted or the block cannot be had. Callers
// use CP_UTF8 and CP_ACP.
int ToMultiByte(const WCHAR* text, char** out, UINT codePage);
// The same from the ANSI code page (precomposed) into UTF-16. 0 without out.
int ToWideChar(WCHAR** out, const char* text);

}  // namespace qv::config
