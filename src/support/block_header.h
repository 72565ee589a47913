// The record that the memory tracker keeps directly before every block it hands out, and the
// arithmetic that places a block inside the memory it comes from. The same 504 bytes are the
// record of the binary leak file (little-endian).
#pragma once

#include <cstddef>

#include "platform/win/types.h"

namespace qv::support {

inline constexpr SIZE_T kHeaderSize = 504;
inline constexpr SIZE_T kGuardSize = 384;
inline constexpr BYTE kGuardByte = 0xD0;
inline constexpr BYTE kHeaderSignature = 0xAA;

// Where a block's memory came from.
enum BlockSource : DWORD {
  kSourceProcessHeap = 0,
  kSourceRuntimeHeap = 1,
  kSourcePages = 2,
  kSourceNone = 255,
};

// Which operator made the block.
enum BlockKind : DWORD { kKindScalar = 0, kKindArray = 1 };

struct BlockHeader {
  BYTE signature;
  BYTE reserved1[7];
  BlockHeader* previous;
  BlockHeader* next;
  DWORD id;
  BYTE reserved2[4];
  SIZE_T size;
  DWORD kind;
  BYTE reserved3[4];
  const void* caller;
  BYTE reserved4[8];
  BYTE releasedAfterTearDown;
  BYTE reserved5[7];
  BYTE* address;
  BYTE* blockStart;
  DWORD source;
  BYTE underrun;
  BYTE overrun;
  BYTE reserved6[2];
  SIZE_T trailingGuardLength;
  BYTE* trailingGuard;
  SIZE_T leadingGuardLength;
  BYTE leadingGuard[kGuardSize];
};
static_assert(offsetof(BlockHeader, signature) == 0);
static_assert(offsetof(BlockHeader, previous) == 8);
static_assert(offsetof(BlockHeader, next) == 16);
static_assert(offsetof(BlockHeader, id) == 24);
static_assert(offsetof(BlockHeader, size) == 32);
static_assert(offsetof(BlockHeader, kind) == 40);
static_assert(offsetof(BlockHeader, caller) == 48);
static_assert(offsetof(BlockHeader, releasedAfterTearDown) == 64);
static_assert(offsetof(BlockHeader, address) == 72);
static_assert(offsetof(BlockHeader, blockStart) == 80);
static_assert(offsetof(BlockHeader, source) == 88);
static_assert(offsetof(BlockHeader, underrun) == 92);
static_assert(offsetof(BlockHeader, overrun) == 93);
static_assert(offsetof(BlockHeader, trailingGuardLength) == 96);
static_assert(offsetof(BlockHeader, trailingGuard) == 104);
static_assert(offsetof(BlockHeader, leadingGuardLength) == 112);
static_assert(offsetof(BlockHeader, leadingGuard) == 120);
static_assert(sizeof(BlockHeader) == kHeaderSize);

// Where a block sits inside the memory [start, start + length): the address handed out lies
// as far towards the end as 16-byte alignment allows, so that the trailing guard (when there
// is one) ends at the memory's end. header is null when the header would start before the
// memory.
struct BlockPlacement {
  BYTE* address;
  BlockHeader* header;
  SIZE_T trailingGuardLength;
};
BlockPlacement PlaceBlock(BYTE* start, SIZE_T length, SIZE_T size, bool guarded);

// Bytes to take from a heap for a block of size bytes: the header, and both guards when
// guarded, rounded up to 16 plus 16 of slack. 0 when the size is too large to be had.
SIZE_T HeapBlockLength(SIZE_T size, bool guarded);
// Bytes of the readable and writable pages of a guarded block, a whole number of pages.
SIZE_T GuardPagesLength(SIZE_T size, SIZE_T pageSize);

// Fills the leading guard and trailing guard of a placed header with the guard byte.
void FillGuards(BlockHeader& header);
// Sets underrun and overrun when a guard byte was changed; true when either is set.
bool CheckGuards(BlockHeader& header);

}  // namespace qv::support
