// The process heap. Blocks come from the C library's allocator, so a block of the process heap
// and one of the C runtime heap are told apart only by the caller's bookkeeping, as on the
// platform (where mixing them is an error that goes unnoticed until it corrupts a heap).
#pragma once

#include "platform/win/types.h"

inline constexpr DWORD HEAP_NO_SERIALIZE = 0x00000001;
inline constexpr DWORD HEAP_GENERATE_EXCEPTIONS = 0x00000004;
inline constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;

// The handle of the process heap; the same value for the life of the process.
QV_PLATFORM_API HANDLE GetProcessHeap();
// A block of at least dwBytes (a unique block also for 0), zero-filled with HEAP_ZERO_MEMORY;
// null with ERROR_NOT_ENOUGH_MEMORY when it cannot be had, ERROR_INVALID_HANDLE for a handle
// that is not the process heap.
QV_PLATFORM_API LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
// Returns a block of the heap; a null block is accepted and answers TRUE.
QV_PLATFORM_API BOOL HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
