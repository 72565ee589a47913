#include "platform/spooler/handles.h"

#include <unordered_map>

#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::spooler {

namespace {

std::mutex g_mutex;
std::unordered_map<HANDLE, std::shared_ptr<PrinterHandle>>& Table() {
  static auto* table = new std::unordered_map<HANDLE, std::shared_ptr<PrinterHandle>>;
  return *table;
}

}  // namespace

HANDLE RegisterHandle(std::shared_ptr<PrinterHandle> handle) {
  HANDLE key = handle.get();
  std::lock_guard lock(g_mutex);
  Table().emplace(key, std::move(handle));
  return key;
}

std::shared_ptr<PrinterHandle> LookupHandle(HANDLE handle) {
  {
    std::lock_guard lock(g_mutex);
    auto it = Table().find(handle);
    if (it != Table().end()) return it->second;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

std::shared_ptr<PrinterHandle> PrinterOf(HANDLE handle) {
  auto h = LookupHandle(handle);
  if (h && h->isServer) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return h;
}

std::shared_ptr<PrinterHandle> UnregisterHandle(HANDLE handle) {
  std::lock_guard lock(g_mutex);
  auto it = Table().find(handle);
  if (it == Table().end()) return nullptr;
  auto h = std::move(it->second);
  Table().erase(it);
  return h;
}

}  // namespace qv::spooler
