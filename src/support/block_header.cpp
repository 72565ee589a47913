/*
 * Works out how much memory a tracked block needs and where in it the user's bytes, the header and
 * the guards go. The lengths come first, then PlaceBlock divides the memory obtained. FillGuards
 * and CheckGuards need a header whose trailing guard fields are already set.
 */
#include "support/block_header.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace qv::support {

namespace {
constexpr SIZE_T RoundUp16(SIZE_T n) { return (n + 15) & ~SIZE_T{15}; }
// Header plus both guards.
constexpr SIZE_T kGuardedOverhead = kHeaderSize + kGuardSize;
}  // namespace

BlockPlacement PlaceBlock(BYTE* start, SIZE_T length, SIZE_T size, bool guarded) {
  const auto end = reinterpret_cast<std::uintptr_t>(start) + length;
  // For 100 guarded bytes in 1008 at address 0x10000, the offset 1008 - 100 - 384 = 524 rounds
  // down to 512, the header starts at 8 and the trailing guard takes the 396 bytes left.
  const std::uintptr_t address = (end - size - (guarded ? kGuardSize : 0)) & ~std::uintptr_t{15};
  if (address < reinterpret_cast<std::uintptr_t>(start) + kHeaderSize) return {nullptr, nullptr, 0};
  auto* user = reinterpret_cast<BYTE*>(address);
  return {user, reinterpret_cast<BlockHeader*>(user - kHeaderSize), guarded ? end - (address + size) : 0};
}

SIZE_T HeapBlockLength(SIZE_T size, bool guarded) {
  const SIZE_T overhead = guarded ? kGuardedOverhead : kHeaderSize;
  // A size near the top of the address space would wrap around and yield a tiny block.
  if (size > std::numeric_limits<SIZE_T>::max() - overhead - 32) return 0;
  // 100 guarded bytes need 988, which rounds up to 992 and gives 1008.
  return RoundUp16(size + overhead) + 16;
}

SIZE_T GuardPagesLength(SIZE_T size, SIZE_T pageSize) {
  const SIZE_T c = HeapBlockLength(size, true);
  if (c == 0 || c / pageSize + 1 > std::numeric_limits<SIZE_T>::max() / pageSize - 2) return 0;
  return pageSize * (c / pageSize + 1);
}

void FillGuards(BlockHeader& header) {
  std::memset(header.leadingGuard, kGuardByte, kGuardSize);
  if (header.trailingGuardLength) std::memset(header.trailingGuard, kGuardByte, header.trailingGuardLength);
}

bool CheckGuards(BlockHeader& header) {
  auto damaged = [](const BYTE* p, SIZE_T n) {
    for (SIZE_T i = 0; i < n; ++i) {
      if (p[i] != kGuardByte) return true;
    }
    return false;
  };
  // The flags are set here but not cleared, so damage found once is still reported by later
  // checks.
  if (damaged(header.leadingGuard, kGuardSize)) header.underrun = 1;
  if (damaged(header.trailingGuard, header.trailingGuardLength)) header.overrun = 1;
  return header.underrun || header.overrun;
}

}  // namespace qv::support
