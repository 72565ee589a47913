/*
 * Wraps a critical section in two layers, where AMutex forwards to an AMutexImpl that may be
 * absent and locking without one throws, a case that Make turns into a null result.
 */
#include "support/amutex.h"

#include <new>
#include <stdexcept>

namespace Larkspur {

AMutexImpl::AMutexImpl() {
  InitializeCriticalSection(&section_);
  initialized_ = 1;
}

AMutexImpl::~AMutexImpl() {
  if (!initialized_) return;
  // Entering first waits until another thread that still holds the section has left it.
  EnterCriticalSection(&section_);
  LeaveCriticalSection(&section_);
  DeleteCriticalSection(&section_);
}

void AMutexImpl::Lock() {
  if (!initialized_) throw std::runtime_error("Mutex isn't initialized");
  EnterCriticalSection(&section_);
}

void AMutexImpl::Unlock() {
  if (!initialized_) throw std::runtime_error("Mutex isn't initialized");
  LeaveCriticalSection(&section_);
}

// A failed allocation leaves impl_ null, which Lock and Unlock test.
AMutex::AMutex() : impl_(new (std::nothrow) AMutexImpl()) {}

std::unique_ptr<AMutex> AMutex::Make() {
  std::unique_ptr<AMutex> mutex(new (std::nothrow) AMutex());
  if (!mutex || !mutex->impl_ || !mutex->impl_->Initialized()) return nullptr;
  return mutex;
}

void AMutex::Lock() {
  if (!impl_) throw std::runtime_error("Mutex isn't initialized");
  impl_->Lock();
}

void AMutex::Unlock() {
  if (!impl_) throw std::runtime_error("Mutex isn't initialized");
  impl_->Unlock();
}

}  // namespace Larkspur
