// The global allocation operators of the module that links this file. The module keeps them
// to itself (its version script makes them local), so they see its own allocations only.
//
// The plain forms raise std::bad_alloc when the block cannot be had, as every new-expression
// and every standard container of the module expects; only the nothrow forms answer null. The
// module's entry points catch the exception and fail their call.
#include <cstddef>
#include <new>

#include "support/memory_tracking.h"

namespace {

// A request of 0 bytes still takes a block of its own: a new-expression must yield a distinct
// pointer, and the tracker's Allocate answers null for 0 bytes, which would read as a failure.
__attribute__((always_inline)) inline void* New(std::size_t size, DWORD kind, const void* caller) {
  DWORD id = 0;
  return qv::support::Allocate(size == 0 ? 1 : size, kind, caller, &id);
}

__attribute__((always_inline)) inline void* NewOrRaise(std::size_t size, DWORD kind, const void* caller) {
  void* block = New(size, kind, caller);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

__attribute__((always_inline)) inline void Delete(void* p, DWORD kind) {
  if (p) qv::support::Release(&p, kind);
}

}  // namespace

void* operator new(std::size_t size) { return NewOrRaise(size, 0, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return NewOrRaise(size, 1, __builtin_return_address(0)); }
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
