#include "platform/kernel/virtual_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

// Protection 0 marks a page that is reserved but not committed.
struct Region {
  std::uintptr_t base = 0;
  std::size_t size = 0;
  std::vector<DWORD> pages;
};

std::mutex g_mutex;
std::map<std::uintptr_t, Region>& Regions() {
  static auto* regions = new std::map<std::uintptr_t, Region>();  // outlives static destructors
  return *regions;
}

std::size_t PageSize() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

bool ToPosixProtection(DWORD protect, int* prot) {
  switch (protect) {
    case PAGE_NOACCESS: *prot = PROT_NONE; return true;
    case PAGE_READONLY: *prot = PROT_READ; return true;
    case PAGE_READWRITE: *prot = PROT_READ | PROT_WRITE; return true;
    case PAGE_EXECUTE: *prot = PROT_EXEC; return true;
    case PAGE_EXECUTE_READ: *prot = PROT_READ | PROT_EXEC; return true;
    case PAGE_EXECUTE_READWRITE: *prot = PROT_READ | PROT_WRITE | PROT_EXEC; return true;
    default: return false;
  }
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The region holding the whole page range [first, last), or null.
Region* RegionOf(std::uintptr_t first, std::uintptr_t last) {
  auto& regions = Regions();
  auto it = regions.upper_bound(first);
  if (it == regions.begin()) return nullptr;
  --it;
  Region& r = it->second;
  if (first < r.base || last > r.base + r.size || last <= first) return nullptr;
  return &r;
}

struct PageRange {
  std::uintptr_t first;
  std::uintptr_t last;
};
PageRange PagesOf(LPVOID address, SIZE_T size) {
  const std::uintptr_t page = PageSize();
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  return {start & ~(page - 1), (start + size + page - 1) & ~(page - 1)};
}

LPVOID Reserve(LPVOID address, SIZE_T size, DWORD type, DWORD protect, int prot) {
  const PageRange range = PagesOf(address, size);
  const std::size_t length = range.last - range.first;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  if (address) flags |= MAP_FIXED_NOREPLACE;
  void* base = mmap(address ? reinterpret_cast<void*>(range.first) : nullptr, length, PROT_NONE, flags, -1, 0);
  if (base == MAP_FAILED) {
    SetLastError(address ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (address && reinterpret_cast<std::uintptr_t>(base) != range.first) {  // kernels without NOREPLACE
    munmap(base, length);
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  const bool commit = (type & MEM_COMMIT) != 0;
  if (commit && prot != PROT_NONE && mprotect(base, length, prot) != 0) {
    munmap(base, length);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Region region{reinterpret_cast<std::uintptr_t>(base), length,
                std::vector<DWORD>(length / PageSize(), commit ? protect : 0)};
  Regions().emplace(region.base, std::move(region));
  return base;
}

}  // namespace

LPVOID VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect) {
  int prot = 0;
  if (dwSize == 0 || (flAllocationType & ~(MEM_COMMIT | MEM_RESERVE)) != 0 ||
      (flAllocationType & (MEM_COMMIT | MEM_RESERVE)) == 0 || !ToPosixProtection(flProtect, &prot)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(g_mutex);
  if (!lpAddress || (flAllocationType & MEM_RESERVE)) return Reserve(lpAddress, dwSize, flAllocationType, flProtect, prot);

  const PageRange range = PagesOf(lpAddress, dwSize);
  Region* region = RegionOf(range.first, range.last);
  if (!region) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  if (mprotect(reinterpret_cast<void*>(range.first), range.last - range.first, prot) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  for (std::uintptr_t p = range.first; p < range.last; p += PageSize()) {
    region->pages[(p - region->base) / PageSize()] = flProtect;
  }
  return reinterpret_cast<LPVOID>(range.first);
}

BOOL VirtualProtect(LPVOID lpAddress, SIZE_T dwSize, DWORD flNewProtect, PDWORD lpflOldProtect) {
  int prot = 0;
  if (dwSize == 0 || !lpflOldProtect || !ToPosixProtection(flNewProtect, &prot)) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(g_mutex);
  const PageRange range = PagesOf(lpAddress, dwSize);
  Region* region = RegionOf(range.first, range.last);
  if (!region) return Fail(ERROR_INVALID_ADDRESS);
  const std::size_t firstPage = (range.first - region->base) / PageSize();
  const std::size_t pageCount = (range.last - range.first) / PageSize();
  for (std::size_t i = 0; i < pageCount; ++i) {
    if (region->pages[firstPage + i] == 0) return Fail(ERROR_INVALID_ADDRESS);  // not committed
  }
  if (mprotect(reinterpret_cast<void*>(range.first), range.last - range.first, prot) != 0) {
    return Fail(ERROR_INVALID_ADDRESS);
  }
  *lpflOldProtect = region->pages[firstPage];
  for (std::size_t i = 0; i < pageCount; ++i) region->pages[firstPage + i] = flNewProtect;
  return TRUE;
}

BOOL VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType) {
  if (dwFreeType != MEM_RELEASE && dwFreeType != MEM_DECOMMIT) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard lock(g_mutex);
  auto& regions = Regions();
  if (dwFreeType == MEM_RELEASE) {
    if (dwSize != 0) return Fail(ERROR_INVALID_PARAMETER);
    auto it = regions.find(reinterpret_cast<std::uintptr_t>(lpAddress));
    if (it == regions.end()) return Fail(ERROR_INVALID_ADDRESS);
    munmap(lpAddress, it->second.size);
    regions.erase(it);
    return TRUE;
  }
  PageRange range = PagesOf(lpAddress, dwSize);
  if (dwSize == 0) {
    auto it = regions.find(reinterpret_cast<std::uintptr_t>(lpAddress));
    if (it == regions.end()) return Fail(ERROR_INVALID_ADDRESS);
    range = {it->second.base, it->second.base + it->second.size};
  }
  Region* region = RegionOf(range.first, range.last);
  if (!region) return Fail(ERROR_INVALID_ADDRESS);
  void* start = reinterpret_cast<void*>(range.first);
  const std::size_t length = range.last - range.first;
  // Dropping the pages makes them read as zero when they are committed again.
  madvise(start, length, MADV_DONTNEED);
  mprotect(start, length, PROT_NONE);
  for (std::uintptr_t p = range.first; p < range.last; p += PageSize()) region->pages[(p - region->base) / PageSize()] = 0;
  return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO info) {
  if (!info) return;
  *info = {};
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  info->dwPageSize = static_cast<DWORD>(PageSize());
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFFull);
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
  info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << info->dwNumberOfProcessors) - 1;
  info->dwProcessorType = 8664;  // PROCESSOR_AMD_X8664
  info->dwAllocationGranularity = static_cast<DWORD>(PageSize());
  info->wProcessorLevel = 6;
}
