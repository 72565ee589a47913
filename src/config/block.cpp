#include "config/block.h"

#include <new>

namespace qv::config {

BYTE* AllocateBlock(std::size_t bytes) {
  if (bytes == 0 || bytes > kMaxBlockBytes) return nullptr;
  return new (std::nothrow) BYTE[bytes]();
}

void FreeBlock(void* block) { delete[] static_cast<BYTE*>(block); }

}  // namespace qv::config
