// Local memory: the blocks that the platform's conversion functions hand out (string SIDs,
// SIDs) and that the caller returns with LocalFree. Only fixed blocks are offered.
#pragma once

#include "platform/win/types.h"

inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// Null with ERROR_NOT_ENOUGH_MEMORY when the block cannot be had; LMEM_MOVEABLE is refused
// (ERROR_INVALID_PARAMETER).
QV_PLATFORM_API HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Null on success (also for a null block).
QV_PLATFORM_API HLOCAL LocalFree(HLOCAL block);
