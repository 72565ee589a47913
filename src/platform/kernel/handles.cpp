/*
 * Keeps one process-wide map from handle values to shared object pointers and per-handle flags,
 * guarded by a single mutex. AddHandle makes an entry, ObjectOf copies the pointer out so that the
 * object stays usable after the lock is dropped, and RemoveHandle erases the entry. CloseHandle
 * looks at the object and its flags through these functions before it removes anything.
 */
#include "platform/kernel/handles.h"

#include <mutex>
#include <unordered_map>

#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::kernel {

namespace {

struct Entry {
  std::shared_ptr<KernelObject> object;
  DWORD flags = 0;
};

struct Table {
  std::mutex mutex;
  std::unordered_map<ULONG_PTR, Entry> objects;
  ULONG_PTR next = 0x100;
};

Table& TheTable() {
  static Table* table = new Table;  // outlives every static destructor that might close a handle
  return *table;
}

}  // namespace

KernelObject::~KernelObject() = default;

HANDLE AddHandle(std::shared_ptr<KernelObject> object, DWORD flags) {
  auto& t = TheTable();
  std::lock_guard lock(t.mutex);
  // Values are multiples of 4, as the platform's are.
  ULONG_PTR value = t.next;
  // The counter only steps forward, giving 0x100, 0x104, 0x108; erasing an entry does not give its
  // value back.
  t.next += 4;
  t.objects.emplace(value, Entry{std::move(object), flags});
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> ObjectOf(HANDLE handle) {
  auto& t = TheTable();
  {
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<ULONG_PTR>(handle));
    if (it != t.objects.end()) return it->second.object;
  }
  InvalidHandle();
  return nullptr;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object;  // destroyed outside the lock
  auto& t = TheTable();
  // Must come after the declaration of object: locals die in reverse order, so the mutex is free
  // again before a destructor runs that may itself close handles.
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<ULONG_PTR>(handle));
  if (it == t.objects.end()) return false;
  object = std::move(it->second.object);
  t.objects.erase(it);
  return true;
}

// Runs f(entry) under the table's lock; false with ERROR_INVALID_HANDLE for an unknown handle.
template <typename F>
bool WithEntry(HANDLE handle, F&& f) {
  auto& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<ULONG_PTR>(handle));
  if (it == t.objects.end()) {
    InvalidHandle();
    return false;
  }
  // The mutex is not recursive, so f must not call any function here that takes it.
  f(it->second);
  return true;
}

void InvalidHandle() { SetLastError(ERROR_INVALID_HANDLE); }

}  // namespace qv::kernel

BOOL CloseHandle(HANDLE handle) {
  auto object = qv::kernel::ObjectOf(handle);
  DWORD flags = 0;
  if (!object || !object->ClosedByCloseHandle() || !GetHandleInformation(handle, &flags) ||
      (flags & HANDLE_FLAG_PROTECT_FROM_CLOSE)) {
    qv::kernel::InvalidHandle();
    return FALSE;
  }
  qv::kernel::RemoveHandle(handle);
  return TRUE;
}

BOOL SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags) {
  constexpr DWORD kKnown = HANDLE_FLAG_INHERIT | HANDLE_FLAG_PROTECT_FROM_CLOSE;
  if (mask & ~kKnown) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Bits outside mask survive: entry flags 0x1 with mask 0x2 and flags 0x2 become 0x3.
  return qv::kernel::WithEntry(handle, [&](qv::kernel::Entry& e) { e.flags = (e.flags & ~mask) | (flags & mask); });
}

BOOL GetHandleInformation(HANDLE handle, LPDWORD flags) {
  if (!flags) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return qv::kernel::WithEntry(handle, [&](qv::kernel::Entry& e) { *flags = e.flags; });
}
