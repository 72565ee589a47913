#include "support/mem_block.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/heap.h"
#include "platform/kernel/virtual_memory.h"

namespace qv::support {

namespace {
// The first failure of each way of obtaining or returning memory is reported once.
std::atomic<bool> g_heapFailed{false};
std::atomic<bool> g_pagesFailed{false};
std::atomic<bool> g_pagesReleaseFailed{false};

SIZE_T PageSize() {
  static const SIZE_T size = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<SIZE_T>(info.dwPageSize);
  }();
  return size;
}

void ReportFirst(std::atomic<bool>& seen, FirstFailureHook hook) {
  if (!seen.exchange(true) && hook) hook();
}
}  // namespace

bool QVMemBlock::Guarded() const {
  if (!header_) return false;
  switch (mode_) {
    case TrackingMode::kProcessHeap:
    case TrackingMode::kRuntimeHeap: return true;
    case TrackingMode::kGuardPages: return header_->source == kSourcePages;  // not the heap fallback
    default: return false;
  }
}

BYTE* QVMemBlock::Allocate(SIZE_T size, const void* caller, HANDLE heap) {
  if (!AllocateRaw(size, heap)) return nullptr;
  BlockHeader& h = *header_;
  h.signature = kHeaderSignature;
  h.previous = nullptr;
  h.next = nullptr;
  h.size = size;
  h.caller = caller;
  h.releasedAfterTearDown = 0;
  h.underrun = 0;
  h.overrun = 0;
  h.leadingGuardLength = kGuardSize;
  if (Guarded()) FillGuards(h);
  return h.address;
}

bool QVMemBlock::AllocateFromHeap(SIZE_T size, HANDLE heap, bool guarded, DWORD source) {
  const SIZE_T length = HeapBlockLength(size, guarded);
  BYTE* start = nullptr;
  if (length != 0) {
    start = static_cast<BYTE*>(source == kSourceProcessHeap ? HeapAlloc(heap, HEAP_ZERO_MEMORY, length)
                                                             : std::malloc(length));
  }
  if (!start) {
    ReportFirst(g_heapFailed, onFirstFailure_);
    return false;
  }
  const BlockPlacement place = PlaceBlock(start, length, size, guarded);
  if (!place.header) {
    // Cannot happen with the lengths above; kept as the last line of defence.
    if (source == kSourceProcessHeap) HeapFree(heap, 0, start);
    else std::free(start);
    return false;
  }
  header_ = place.header;
  header_->address = place.address;
  header_->blockStart = start;
  header_->source = source;
  header_->trailingGuardLength = place.trailingGuardLength;
  header_->trailingGuard = place.address + size;
  return true;
}

bool QVMemBlock::AllocateRaw(SIZE_T size, HANDLE heap) {
  switch (mode_) {
    case TrackingMode::kRuntimeHeap: return AllocateFromHeap(size, heap, true, kSourceRuntimeHeap);
    case TrackingMode::kProcessHeap: return AllocateFromHeap(size, heap, true, kSourceProcessHeap);
    default: return AllocateFromHeap(size, heap, false, kSourceProcessHeap);
  }
}

bool QVMemBlockVirtualAlloc::AllocateRaw(SIZE_T size, HANDLE heap) {
  const SIZE_T page = PageSize();
  const SIZE_T usable = GuardPagesLength(size, page);
  BYTE* base = usable ? static_cast<BYTE*>(VirtualAlloc(nullptr, usable + 2 * page, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS))
                      : nullptr;
  DWORD old = 0;
  if (!base || !VirtualProtect(base + page, usable, PAGE_READWRITE, &old)) {
    ReportFirst(g_pagesFailed, onFirstFailure_);
    if (base) VirtualFree(base, 0, MEM_RELEASE);
    return AllocateFromHeap(size, heap, false, kSourceRuntimeHeap);
  }
  const BlockPlacement place = PlaceBlock(base + page, usable, size, true);
  header_ = place.header;
  header_->address = place.address;
  header_->blockStart = base;
  header_->source = kSourcePages;
  header_->trailingGuardLength = place.trailingGuardLength;
  header_->trailingGuard = place.address + size;
  return true;
}

void QVMemBlock::ReleaseRuntimeHeap(void* address) { std::free(address); }

bool QVMemBlock::Release() {
  if (!header_) return false;
  BYTE* start = header_->blockStart;
  switch (header_->source) {
    case kSourceProcessHeap: return HeapFree(GetProcessHeap(), 0, start) != FALSE;
    case kSourceRuntimeHeap: ReleaseRuntimeHeap(start); return true;
    case kSourcePages:
      if (!VirtualFree(start, 0, MEM_RELEASE)) {
        ReportFirst(g_pagesReleaseFailed, onFirstFailure_);
        return false;
      }
      return true;
    default: return false;
  }
}

BlockHeader* QVMemBlock::HeaderOf(void* address) const {
  auto* header = reinterpret_cast<BlockHeader*>(static_cast<BYTE*>(address) - kHeaderSize);
  if (header->signature != kHeaderSignature || header->address != address) return nullptr;
  return header;
}

}  // namespace qv::support
