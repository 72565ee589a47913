// Blocks that configuration queries hand to their callers. They come from the program's
// allocation operators (the plug-in's own, which track them), zero-filled, and the caller
// releases them with FreeBlock.
#pragma once

#include <cstddef>

#include "platform/win/types.h"

namespace qv::config {

// The largest block any query asks for (1 to 2,147,348,224 bytes).
inline constexpr std::size_t kMaxBlockBytes = 0x7FFDEF00;

// Zero-filled; null for 0 bytes, more than kMaxBlockBytes, or when there is no memory.
BYTE* AllocateBlock(std::size_t bytes);
// A zero-filled text of units UTF-16 units (terminator included in units).
inline WCHAR* AllocateText(std::size_t units) { return reinterpret_cast<WCHAR*>(AllocateBlock(units * 2)); }
// Ignores null.
void FreeBlock(void* block);

}  // namespace qv::config
