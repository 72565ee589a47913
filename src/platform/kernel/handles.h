// The process's table of kernel objects. A HANDLE names an entry; CloseHandle removes it and the
// object is destroyed when the last user lets go (a call in progress on another thread keeps it
// alive). Files, pipes, find searches and processes are kinds of KernelObject. Each entry keeps
// the handle's own flags (HANDLE_FLAG_INHERIT, HANDLE_FLAG_PROTECT_FROM_CLOSE), as the platform
// keeps them per handle, not per object.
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
QV_PLATFORM_API HANDLE AddHandle(std::shared_ptr<KernelObject> object, DWORD flags = 0);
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

inline constexpr DWORD HANDLE_FLAG_INHERIT = 0x1;
inline constexpr DWORD HANDLE_FLAG_PROTECT_FROM_CLOSE = 0x2;

// A protected handle is not closed (ERROR_INVALID_HANDLE), as on the platform without a debugger.
QV_PLATFORM_API BOOL CloseHandle(HANDLE handle);
// Changes the flags named in mask to their values in flags. Only the two flags above exist
// (ERROR_INVALID_PARAMETER for others); ERROR_INVALID_HANDLE for an unknown handle.
QV_PLATFORM_API BOOL SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags);
QV_PLATFORM_API BOOL GetHandleInformation(HANDLE handle, LPDWORD flags);
