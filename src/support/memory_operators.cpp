// The global allocation operators of the module that links this file. The module keeps them
// to itself (its version script makes them local), so they see its own allocations only; the
// module is compiled with -fcheck-new because they answer null instead of raising.
#include <cstddef>
#include <new>

#include "support/memory_tracking.h"

namespace {
__attribute__((always_inline)) inline void* New(std::size_t size, DWORD kind, const void* caller) {
  DWORD id = 0;
  return qv::support::Allocate(size, kind, caller, &id);
}
__attribute__((always_inline)) inline void Delete(void* p, DWORD kind) {
  if (p) qv::support::Release(&p, kind);
}
}  // namespace

void* operator new(std::size_t size) { return New(size, 0, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return New(size, 1, __builtin_return_address(0)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return New(size, 0, __builtin_return_address(0)); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return New(size, 1, __builtin_return_address(0));
}
void operator delete(void* p) noexcept { Delete(p, 0); }
void operator delete[](void* p) noexcept { Delete(p, 1); }
void operator delete(void* p, std::size_t) noexcept { Delete(p, 0); }
void operator delete[](void* p, std::size_t) noexcept { Delete(p, 1); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Delete(p, 0); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Delete(p, 1); }
