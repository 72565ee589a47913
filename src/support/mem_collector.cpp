#include "support/mem_collector.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/kernel/debug.h"
#include "platform/kernel/heap.h"
#include "support/address_set.h"
#include "support/leak_report.h"
#include "support/mem_block.h"

namespace qv::support {

namespace {

// Everything here outlives the collector object and needs no destructor.
struct TrackerState {
  TrackingSettings settings;
  CRITICAL_SECTION lock;
  bool started;
  bool tornDown;
  bool reportingAfterTearDown;
  BlockHeader* first;
  BlockHeader* last;
  AddressSet live;
  LONG lastId;
};
TrackerState g_state{};

alignas(QVMemCollector) unsigned char g_collectorStorage[sizeof(QVMemCollector)];
QVMemCollector* g_collector = nullptr;

// The live list's lock; none after tear-down.
class ListLock {
 public:
  ListLock() : held_(!g_state.tornDown) {
    if (held_) EnterCriticalSection(&g_state.lock);
  }
  ~ListLock() {
    if (held_) LeaveCriticalSection(&g_state.lock);
  }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

 private:
  bool held_;
};

void Append(BlockHeader* h) {
  h->previous = g_state.last;
  h->next = nullptr;
  if (g_state.last) g_state.last->next = h;
  else g_state.first = h;
  g_state.last = h;
}

void Unlink(BlockHeader* h) {
  if (h->previous) h->previous->next = h->next;
  else g_state.first = h->next;
  if (h->next) h->next->previous = h->previous;
  else g_state.last = h->previous;
  h->previous = nullptr;
  h->next = nullptr;
}

void SignalBreak() {
  if (IsDebuggerPresent()) DebugBreak();
}

void DumpOnFirstFailure() { QVMemCollector::DumpActiveAllocations(); }

ReportContext Context(bool toFiles) {
  const bool exists = g_collector && !g_state.tornDown;
  return {exists ? &g_collector->Symbols() : nullptr, g_state.settings.logFolder, exists, toFiles};
}

void DestroyCollector() {
  if (g_collector) g_collector->~QVMemCollector();
}

}  // namespace

QVMemCollector::QVMemCollector(const TrackingSettings& settings) : symbols_(settings.appendSymbolServerPath) {
  RememberTrackerModule(reinterpret_cast<const void*>(&StartTracking));
}

QVMemCollector* QVMemCollector::Instance() { return g_state.tornDown ? nullptr : g_collector; }

void StartTracking(const TrackingSettings& settings) {
  if (g_state.started || settings.mode == TrackingMode::kOff) return;
  g_state.settings = settings;
  InitializeCriticalSection(&g_state.lock);
  g_state.started = true;
  g_collector = new (g_collectorStorage) QVMemCollector(settings);
  std::atexit(DestroyCollector);
}

void* QVMemCollector::Allocate(SIZE_T size, DWORD kind, const void* caller, DWORD* id) {
  const TrackingSettings& settings = g_state.settings;
  if (settings.failSize != 0 && size >= settings.failSize) return nullptr;

  QVMemBlock heapBlock(settings.mode, &DumpOnFirstFailure);
  QVMemBlockVirtualAlloc pageBlock(settings.mode, &DumpOnFirstFailure);
  QVMemBlock& block = settings.mode == TrackingMode::kGuardPages ? pageBlock : heapBlock;
  BYTE* address = block.Allocate(size, caller, GetProcessHeap());
  if (!address) return nullptr;
  BlockHeader& h = *block.Header();
  h.id = static_cast<DWORD>(InterlockedIncrement(&g_state.lastId));
  h.kind = kind;
  if (id) *id = h.id;

  ListLock lock;
  if (!g_state.live.Insert(reinterpret_cast<std::uintptr_t>(address))) {
    block.Release();
    return nullptr;
  }
  Append(&h);
  return address;
}

void QVMemCollector::Release(void** slot, DWORD kind) {
  void* address = *slot;
  if (!address) return;
  const TrackingMode mode = g_state.settings.mode;
  QVMemBlock block(mode, &DumpOnFirstFailure);
  BlockHeader* h = nullptr;
  {
    ListLock lock;
    // Only an address the tracker handed out and still counts as live has a header to read.
    if (g_state.live.Contains(reinterpret_cast<std::uintptr_t>(address))) h = block.HeaderOf(address);
    if (!h || h->kind != kind) {
      ReportRefusedRelease(address, kind, h ? "kind mismatch" : "not a live block");
      SignalBreak();
      return;
    }
    g_state.live.Erase(reinterpret_cast<std::uintptr_t>(address));
    Unlink(h);
  }
  QVMemBlock current(mode, &DumpOnFirstFailure, h);

  if (g_state.tornDown) {
    if (!g_state.reportingAfterTearDown) {
      g_state.reportingAfterTearDown = true;
      WriteBanner(" Reporting releases after tear down of QVMemCollector Object ");
    }
    h->releasedAfterTearDown = 1;
    ReportBlock(*h, ReportType::kLeak);
    if (!g_state.first) {
      CloseLeakFiles();
      WriteBanner(" Completed reporting of releases after tear down of QVMemCollector Object ");
    }
  }

  const bool guarded = mode == TrackingMode::kProcessHeap || mode == TrackingMode::kRuntimeHeap ||
                       (mode == TrackingMode::kGuardPages && h->source == kSourcePages);
  if (guarded && CheckGuards(*h)) {
    SignalBreak();
    ReportBlock(*h, ReportType::kAccessViolation);
  }
  current.Release();
  *slot = nullptr;
}

void QVMemCollector::DumpActiveAllocations() {
  SignalBreak();
  if (!g_state.started) return;
  ListLock lock;
  unsigned long long count = 0;
  unsigned long long bytes = 0;
  for (BlockHeader* h = g_state.first; h; h = h->next) {
    WriteBlockLine(*h, ReportType::kInUse, Context(false));
    ++count;
    bytes += h->size;
  }
  WriteCountLine(count, bytes);
}

void QVMemCollector::ReportBlock(BlockHeader& header, ReportType type) {
  ListLock lock;
  WriteBlockLine(header, type, Context(true));
}

QVMemCollector::~QVMemCollector() {
  WriteBanner(" Starting memory allocation tracking reporting ");
  WriteProcessNames();
  unsigned long long leaked = 0;
  {
    ListLock lock;
    for (BlockHeader* h = g_state.first; h; h = h->next) {
      WriteBlockLine(*h, ReportType::kLeak, Context(true));
      leaked += h->size;
    }
  }
  WriteTotals(static_cast<DWORD>(g_state.lastId), leaked);
  if (!g_state.first) CloseLeakFiles();
  symbols_.End();
  WriteBanner(" Completed memory allocation tracking reporting ");
  DeleteCriticalSection(&g_state.lock);
  g_state.tornDown = true;
}

}  // namespace qv::support
