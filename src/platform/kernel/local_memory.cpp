/*
 * Hands out fixed blocks from malloc or calloc and returns them with free; a zero size asks for
 * one byte, since malloc(0) may return null.
 */
#include "platform/kernel/local_memory.h"

#include <cstdlib>

#include "platform/win/errors.h"
#include "platform/win/last_error.h"

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  if (flags & ~LMEM_ZEROINIT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* block = (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

HLOCAL LocalFree(HLOCAL block) {
  std::free(block);
  return nullptr;
}
