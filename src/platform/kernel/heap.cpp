/*
 * Serves a single heap handle, the address of a static tag, over the C library's malloc, calloc
 * and free. Allocating and freeing both compare the handle with that address first and refuse any
 * other.
 */
#include "platform/kernel/heap.h"

#include <cstdlib>

#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {
// Any distinct non-null value serves as the handle; nothing is stored behind it.
int g_processHeapTag;
HANDLE ProcessHeap() { return &g_processHeapTag; }
}  // namespace

HANDLE GetProcessHeap() { return ProcessHeap(); }

LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  if (hHeap != ProcessHeap()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // malloc(0) may return null, which would read as a failure here.
  const SIZE_T bytes = dwBytes == 0 ? 1 : dwBytes;
  void* block = (dwFlags & HEAP_ZERO_MEMORY) ? std::calloc(1, bytes) : std::malloc(bytes);
  if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

BOOL HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
  if (hHeap != ProcessHeap()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::free(lpMem);
  return TRUE;
}
