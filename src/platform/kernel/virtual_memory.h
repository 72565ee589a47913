// Virtual memory as the platform manages it: regions of whole pages that are reserved,
// committed and protected page by page, built on mmap/mprotect.
//
// Addresses and sizes are rounded to the page size (4096 on x86-64): a reservation starts on
// a page boundary (the platform's 64 KiB reservation granularity is not kept) and covers
// every page the range touches. Committed pages read as zero. A region is released only as a
// whole, by its base address and size 0. Errors set the last error: ERROR_INVALID_PARAMETER
// for bad flags or sizes, ERROR_INVALID_ADDRESS for ranges outside a reserved region,
// ERROR_NOT_ENOUGH_MEMORY when the system refuses the pages.
#pragma once

#include "platform/win/types.h"

inline constexpr DWORD MEM_COMMIT = 0x00001000;
inline constexpr DWORD MEM_RESERVE = 0x00002000;
inline constexpr DWORD MEM_DECOMMIT = 0x00004000;
inline constexpr DWORD MEM_RELEASE = 0x00008000;
inline constexpr DWORD MEM_FREE = 0x00010000;
inline constexpr DWORD MEM_PRIVATE = 0x00020000;

inline constexpr DWORD PAGE_NOACCESS = 0x01;
inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD PAGE_EXECUTE = 0x10;
inline constexpr DWORD PAGE_EXECUTE_READ = 0x20;
inline constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;

// Reserves and/or commits pages. With lpAddress null a new region is made (MEM_RESERVE, alone
// or with MEM_COMMIT); with an address inside a reserved region, MEM_COMMIT commits pages of it.
QV_PLATFORM_API LPVOID VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect);
// Changes the protection of committed pages of one region; *lpflOldProtect receives the
// protection the first page had.
QV_PLATFORM_API BOOL VirtualProtect(LPVOID lpAddress, SIZE_T dwSize, DWORD flNewProtect, PDWORD lpflOldProtect);
// MEM_RELEASE (size 0, the region's base) returns the whole region; MEM_DECOMMIT returns the
// pages' contents and leaves them reserved.
QV_PLATFORM_API BOOL VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType);

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;
static_assert(offsetof(SYSTEM_INFO, dwPageSize) == 4);
static_assert(offsetof(SYSTEM_INFO, lpMinimumApplicationAddress) == 8);
static_assert(offsetof(SYSTEM_INFO, dwActiveProcessorMask) == 24);
static_assert(offsetof(SYSTEM_INFO, dwNumberOfProcessors) == 32);
static_assert(offsetof(SYSTEM_INFO, dwAllocationGranularity) == 40);
static_assert(offsetof(SYSTEM_INFO, wProcessorLevel) == 44);
static_assert(sizeof(SYSTEM_INFO) == 48);

inline constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;

// Page size, allocation granularity and processor count of this system.
QV_PLATFORM_API void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
