#include "platform/kernel/handles.h"

#include <mutex>
#include <unordered_map>

#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::kernel {

namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<ULONG_PTR, std::shared_ptr<KernelObject>> objects;
  ULONG_PTR next = 0x100;
};

Table& TheTable() {
  static Table* table = new Table;  // outlives every static destructor that might close a handle
  return *table;
}

}  // namespace

KernelObject::~KernelObject() = default;

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
  auto& t = TheTable();
  std::lock_guard lock(t.mutex);
  // Values are multiples of 4, as the platform's are.
  ULONG_PTR value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> ObjectOf(HANDLE handle) {
  auto& t = TheTable();
  {
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<ULONG_PTR>(handle));
    if (it != t.objects.end()) return it->second;
  }
  InvalidHandle();
  return nullptr;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object;  // destroyed outside the lock
  auto& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<ULONG_PTR>(handle));
  if (it == t.objects.end()) return false;
  object = std::move(it->second);
  t.objects.erase(it);
  return true;
}

void InvalidHandle() { SetLastError(ERROR_INVALID_HANDLE); }

}  // namespace qv::kernel

BOOL CloseHandle(HANDLE handle) {
  auto object = qv::kernel::ObjectOf(handle);
  if (!object || !object->ClosedByCloseHandle()) {
    qv::kernel::InvalidHandle();
    return FALSE;
  }
  qv::kernel::RemoveHandle(handle);
  return TRUE;
}
