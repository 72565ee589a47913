#include "support/memory_tracking.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "support/mem_collector.h"
#include "support/tracking_settings.h"

namespace qv::support {

namespace {

enum State : int { kUnknown, kChoosing, kChosen };
std::atomic<int> g_state{kUnknown};
// Set on the thread that reads the mode: whatever it allocates meanwhile (reading the registry
// must not recurse into the choice) takes the plain path.
thread_local bool t_choosing = false;

using AllocateFn = void* (*)(SIZE_T, DWORD, const void*, DWORD*);
using ReleaseFn = void (*)(void**, DWORD);
AllocateFn g_allocate = PlainAllocate;
ReleaseFn g_release = PlainRelease;

// Runs once per process; other threads that arrive meanwhile wait for the choice.
void Choose() {
  int expected = kUnknown;
  if (g_state.compare_exchange_strong(expected, kChoosing)) {
    t_choosing = true;
    TrackingSettings settings;
    ReadTrackingSettings(&settings);
    if (settings.mode != TrackingMode::kOff) {
      StartTracking(settings);
      g_allocate = QVMemCollector::Allocate;
      g_release = QVMemCollector::Release;
    }
    t_choosing = false;
    g_state.store(kChosen, std::memory_order_release);
    return;
  }
  while (g_state.load(std::memory_order_acquire) != kChosen) std::this_thread::yield();
}

bool Chosen() {
  if (g_state.load(std::memory_order_acquire) == kChosen) return true;
  if (t_choosing) return false;
  Choose();
  return true;
}

}  // namespace

void* PlainAllocate(SIZE_T size, DWORD, const void*, DWORD*) { return size == 0 ? nullptr : std::malloc(size); }

void PlainRelease(void** slot, DWORD) {
  std::free(*slot);
  *slot = nullptr;
}

void* Allocate(SIZE_T size, DWORD kind, const void* caller, DWORD* id) {
  if (!Chosen()) return PlainAllocate(size, kind, caller, id);
  return g_allocate(size, kind, caller, id);
}

void Release(void** slot, DWORD kind) {
  if (!*slot) return;
  if (!Chosen()) return PlainRelease(slot, kind);
  g_release(slot, kind);
}

}  // namespace qv::support
