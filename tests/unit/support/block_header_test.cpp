#include "support/block_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "support/address_set.h"
#include "support/tracking_settings.h"

namespace {

using namespace qv::support;

// Where a block lands in heap memory, for 16-aligned memory as the heaps give it.
TEST(BlockPlacement, HeaderGuardsAndSlackFitTheHeapBlock) {
  struct Case {
    SIZE_T size;
    bool guarded;
    SIZE_T length;    // bytes taken from the heap
    SIZE_T offset;    // of the address handed out within the memory
    SIZE_T trailing;  // trailing guard length
  };
  const Case cases[] = {
      {10, true, 928, 528, 390},   // 10 + 888 -> 912, + 16
      {16, true, 928, 528, 384},
      {0, true, 912, 528, 384},
      {10, false, 544, 528, 0},    // 10 + 504 -> 528, + 16
  };
  for (const Case& c : cases) {
    const SIZE_T length = HeapBlockLength(c.size, c.guarded);
    EXPECT_EQ(length, c.length) << c.size;
    alignas(16) static BYTE memory[1024];
    const BlockPlacement p = PlaceBlock(memory, length, c.size, c.guarded);
    ASSERT_NE(p.header, nullptr);
    EXPECT_EQ(static_cast<SIZE_T>(p.address - memory), c.offset) << c.size;
    EXPECT_EQ(reinterpret_cast<BYTE*>(p.header), p.address - kHeaderSize);
    EXPECT_EQ(p.trailingGuardLength, c.trailing) << c.size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p.address) % 16, 0u);
  }
}

TEST(BlockPlacement, TrailingGuardEndsAtThePageEndForGuardPages) {
  const SIZE_T page = 4096;
  for (SIZE_T size : {SIZE_T{1}, SIZE_T{10}, SIZE_T{3000}, SIZE_T{3207}, SIZE_T{3208}, SIZE_T{10000}}) {
    const SIZE_T usable = GuardPagesLength(size, page);
    EXPECT_EQ(usable % page, 0u);
    std::vector<BYTE> memory(usable + 16);
    BYTE* start = reinterpret_cast<BYTE*>((reinterpret_cast<std::uintptr_t>(memory.data()) + 15) & ~std::uintptr_t{15});
    const BlockPlacement p = PlaceBlock(start, usable, size, true);
    ASSERT_NE(p.header, nullptr) << size;
    EXPECT_EQ(p.address + size + p.trailingGuardLength, start + usable) << size;
    EXPECT_GE(p.trailingGuardLength, kGuardSize);
    EXPECT_LT(p.trailingGuardLength, kGuardSize + 16);
  }
}

TEST(BlockPlacement, SizesThatWouldWrapAroundAreRefused) {
  EXPECT_EQ(HeapBlockLength(~SIZE_T{0}, true), 0u);
  EXPECT_EQ(HeapBlockLength(~SIZE_T{0} - 520, false), 0u);
  EXPECT_EQ(GuardPagesLength(~SIZE_T{0} - 10, 4096), 0u);
}

TEST(BlockGuards, ChangedBytesOnEitherSideAreFound) {
  alignas(16) static BYTE memory[1024];
  const BlockPlacement p = PlaceBlock(memory, HeapBlockLength(10, true), 10, true);
  BlockHeader& h = *p.header;
  h = BlockHeader{};
  h.trailingGuard = p.address + 10;
  h.trailingGuardLength = p.trailingGuardLength;
  FillGuards(h);
  EXPECT_FALSE(CheckGuards(h));
  p.address[10] = 0;  // one byte past a 10-byte block
  EXPECT_TRUE(CheckGuards(h));
  EXPECT_EQ(h.overrun, 1);
  EXPECT_EQ(h.underrun, 0);
  p.address[-1] = 0;
  CheckGuards(h);
  EXPECT_EQ(h.underrun, 1);
}

TEST(AddressSet, KeepsExactlyTheLiveAddressesThroughGrowthAndErasure) {
  AddressSet set;
  std::set<std::uintptr_t> model;
  for (std::uintptr_t i = 1; i <= 5000; ++i) {
    const std::uintptr_t address = 0x10000 + i * 16;
    ASSERT_TRUE(set.Insert(address));
    model.insert(address);
    if (i % 3 == 0) {
      const std::uintptr_t gone = 0x10000 + (i / 3) * 16;
      EXPECT_EQ(set.Erase(gone), model.erase(gone) == 1);
    }
  }
  EXPECT_EQ(set.Size(), model.size());
  for (std::uintptr_t i = 1; i <= 5000; ++i) {
    const std::uintptr_t address = 0x10000 + i * 16;
    EXPECT_EQ(set.Contains(address), model.count(address) == 1) << i;
  }
  EXPECT_FALSE(set.Contains(0x10008));
  EXPECT_FALSE(set.Erase(0x10008));
  set.Clear();
  EXPECT_FALSE(set.Contains(0x10010));
}

}  // namespace

namespace {

TEST(TrackingMode, ValuesMapToModes) {
  using qv::support::TrackingMode;
  using qv::support::TrackingModeOf;
  EXPECT_EQ(TrackingModeOf(false, 3), TrackingMode::kOff);
  EXPECT_EQ(TrackingModeOf(true, 0), TrackingMode::kOff);
  EXPECT_EQ(TrackingModeOf(true, 1), TrackingMode::kPlain);
  EXPECT_EQ(TrackingModeOf(true, 2), TrackingMode::kGuardPages);
  EXPECT_EQ(TrackingModeOf(true, 3), TrackingMode::kProcessHeap);
  EXPECT_EQ(TrackingModeOf(true, 4), TrackingMode::kRuntimeHeap);
  EXPECT_EQ(TrackingModeOf(true, 5), TrackingMode::kPlain);
  EXPECT_EQ(TrackingModeOf(true, 0xFFFFFFFF), TrackingMode::kPlain);
}

}  // namespace
