/*
 * Exercises page reservation, protection and release, and the process heap, checking contents,
 * returned protections and error codes. Several tests share the GuardedPages layout, which
 * allocates in its constructor and releases in its destructor; each asserts that base is not null
 * before touching it. Death tests confirm that the closed pages on either side really stop a
 * write.
 */
#include "platform/kernel/virtual_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/kernel/heap.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

DWORD PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

// Three pages: the middle one readable and writable between two inaccessible ones, as the
// memory tracker lays out a guarded block.
struct GuardedPages {
  BYTE* base = nullptr;
  DWORD page = PageSize();
  GuardedPages() {
    // All three pages start inaccessible and only the middle one is opened afterwards, so the
    // outer two remain as guards.
    base = static_cast<BYTE*>(VirtualAlloc(nullptr, 3 * page, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS));
    DWORD old = 0;
    if (base) VirtualProtect(base + page, page, PAGE_READWRITE, &old);
  }
  ~GuardedPages() {
    // A release takes the base address with size 0 and gives back all three pages at once.
    if (base) VirtualFree(base, 0, MEM_RELEASE);
  }
};

TEST(VirtualMemory, CommittedPagesReadZeroAndOnlyTheOpenPageCanBeWritten) {
  GuardedPages pages;
  ASSERT_NE(pages.base, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pages.base) % pages.page, 0u);
  BYTE* open = pages.base + pages.page;
  for (DWORD i = 0; i < pages.page; ++i) ASSERT_EQ(open[i], 0);
  std::memset(open, 0xD0, pages.page);
  // The write runs in a child process, so its crash does not end the test program. This index is
  // the first byte of the third page; -1 below is the last byte of the first.
  EXPECT_DEATH(open[pages.page] = 1, "");
  EXPECT_DEATH(open[-1] = 1, "");
}

TEST(VirtualMemory, ProtectAnswersTheFormerProtectionOfTheFirstPage) {
  GuardedPages pages;
  ASSERT_NE(pages.base, nullptr);
  DWORD old = 0;
  // Protection works on whole pages, so a size of 1 changes the entire middle page.
  ASSERT_TRUE(VirtualProtect(pages.base + pages.page, 1, PAGE_READONLY, &old));
  EXPECT_EQ(old, PAGE_READWRITE);
  // The range now covers a PAGE_NOACCESS page and a PAGE_READONLY one; only the first page's
  // former value is reported.
  ASSERT_TRUE(VirtualProtect(pages.base, 2 * pages.page, PAGE_READWRITE, &old));
  EXPECT_EQ(old, PAGE_NOACCESS);
}

TEST(VirtualMemory, ReservedPagesAreCommittedLaterAndReadZeroAfterDecommit) {
  auto* base = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * PageSize(), MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(base, nullptr);
  DWORD old = 0;
  SetLastError(0);
  EXPECT_FALSE(VirtualProtect(base, 1, PAGE_READWRITE, &old));  // not committed yet
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  // The address is rounded down to its page, so committing at base + 10 answers base and makes the
  // first page usable.
  ASSERT_EQ(VirtualAlloc(base + 10, 1, MEM_COMMIT, PAGE_READWRITE), base);
  base[10] = 7;
  // Decommitting discards the contents but keeps the reservation, so the page can be committed
  // again at the same address and the 7 is gone.
  ASSERT_TRUE(VirtualFree(base, PageSize(), MEM_DECOMMIT));
  ASSERT_EQ(VirtualAlloc(base, 1, MEM_COMMIT, PAGE_READWRITE), base);
  EXPECT_EQ(base[10], 0);
  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(VirtualMemory, RefusesBadRequestsWithThePlatformsErrors) {
  GuardedPages pages;
  ASSERT_NE(pages.base, nullptr);
  BYTE* base = pages.base;
  const DWORD page = pages.page;
  struct Case {
    const char* what;
    std::function<bool()> call;
    DWORD error;
  };
  // The refused calls must leave the block intact, because the destructor still has to release it.
  // The last case asks for four pages of a block that has three.
  const Case cases[] = {
      {"size 0", [] { return VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE) != nullptr; }, ERROR_INVALID_PARAMETER},
      {"no type", [] { return VirtualAlloc(nullptr, 10, 0, PAGE_READWRITE) != nullptr; }, ERROR_INVALID_PARAMETER},
      {"bad protection", [] { return VirtualAlloc(nullptr, 10, MEM_COMMIT, 0x3) != nullptr; }, ERROR_INVALID_PARAMETER},
      {"commit outside", [] { return VirtualAlloc(reinterpret_cast<LPVOID>(0x1000), 10, MEM_COMMIT, PAGE_READWRITE) != nullptr; },
       ERROR_INVALID_ADDRESS},
      {"release with size", [&] { return VirtualFree(base, page, MEM_RELEASE) != 0; }, ERROR_INVALID_PARAMETER},
      {"release inside", [&] { return VirtualFree(base + page, 0, MEM_RELEASE) != 0; }, ERROR_INVALID_ADDRESS},
      {"both free types", [&] { return VirtualFree(base, 0, MEM_RELEASE | MEM_DECOMMIT) != 0; }, ERROR_INVALID_PARAMETER},
      {"protect beyond", [&] { DWORD old; return VirtualProtect(base, 4 * page, PAGE_READWRITE, &old) != 0; },
       ERROR_INVALID_ADDRESS},
  };
  for (const Case& c : cases) {
    // Cleared so that each case has to set its own error.
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

TEST(ProcessHeap, ZeroFillsOnRequestAndRefusesOtherHandles) {
  HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(heap, GetProcessHeap());
  auto* block = static_cast<BYTE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 4096));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0);
  EXPECT_TRUE(HeapFree(heap, 0, block));
  // Freeing null counts as success.
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));
  // A request for zero bytes still yields a distinct block, which has to be freed like any other.
  void* empty = HeapAlloc(heap, 0, 0);
  EXPECT_NE(empty, nullptr);
  HeapFree(heap, 0, empty);

  // The address of a local variable serves as a handle that is not null but is not the process
  // heap either.
  int other = 0;
  SetLastError(0);
  EXPECT_EQ(HeapAlloc(&other, 0, 16), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
