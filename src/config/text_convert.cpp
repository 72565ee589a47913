#include "config/text_convert.h"

#include "config/block.h"
#include "platform/text/codepage.h"

namespace qv::config {
namespace {
// Beyond this count the block 2 * n + 2 would pass the largest block.
constexpr int kMaxConvertedCount = 1073674111;
}  // namespace

int ToMultiByte(const WCHAR* text, char** out, UINT codePage) {
  if (!out) return 0;
  *out = nullptr;
  int needed = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0 || needed > kMaxConvertedCount) return 0;
  auto* block = reinterpret_cast<char*>(AllocateBlock(2 * static_cast<std::size_t>(needed) + 2));
  if (!block) return 0;
  if (WideCharToMultiByte(codePage, 0, text, -1, block, needed, nullptr, nullptr) <= 0) {
    FreeBlock(block);
    return 0;
  }
  *out = block;
  return 1;
}

int ToWideChar(WCHAR** out, const char* text) {
  if (!out) return 0;
  *out = nullptr;
  int needed = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, nullptr, 0);
  if (needed <= 0 || needed > kMaxConvertedCount) return 0;
  WCHAR* block = reinterpret_cast<WCHAR*>(AllocateBlock(2 * static_cast<std::size_t>(needed) + 2));
  if (!block) return 0;
  if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, block, needed) <= 0) {
    FreeBlock(block);
    return 0;
  }
  *out = block;
  return 1;
}

}  // namespace qv::config
