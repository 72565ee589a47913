// The process's table of kernel objects. A HANDLE names an entry; CloseHandle removes it and the
// object is destroyed when the last user lets go (a call in progress on another thread keeps it
// alive). Files, find searches and, later, processes and pipes are kinds of KernelObject.
#pragma once

#include <memory>

#include "platform/win/types.h"

namespace qv::kernel {

class QV_PLATFORM_API KernelObject {
 public:
  virtual ~KernelObject();
  // Whether CloseHandle may close it (find searches are closed by FindClose only).
  virtual bool ClosedByCloseHandle() const { return true; }
};

// Adds the object and answers its handle (never null, never INVALID_HANDLE_VALUE).
QV_PLATFORM_API HANDLE AddHandle(std::shared_ptr<KernelObject> object);
QV_PLATFORM_API void InvalidHandle();  // sets ERROR_INVALID_HANDLE
// The object of a handle, or null (with ERROR_INVALID_HANDLE set) when the handle is unknown
// or of another kind.
QV_PLATFORM_API std::shared_ptr<KernelObject> ObjectOf(HANDLE handle);
template <typename T>
std::shared_ptr<T> ObjectOf(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(ObjectOf(handle));
  if (!object) InvalidHandle();
  return object;
}
// Removes the handle; answers whether it was there.
QV_PLATFORM_API bool RemoveHandle(HANDLE handle);

}  // namespace qv::kernel

QV_PLATFORM_API BOOL CloseHandle(HANDLE handle);
