// The logger's lock: a critical section that knows whether it was made.
#pragma once

#include <memory>

#include "platform/win/sync.h"
#include "platform/win/types.h"

namespace Larkspur {

class AMutexImpl {
 public:
  AMutexImpl();
  // An implementation whose critical section was never made (what a failed initialisation
  // leaves).
  enum NotInitialized { kNotInitialized };
  explicit AMutexImpl(NotInitialized) : section_{} {}
  // Enters and then deletes the critical section of an initialised implementation.
  ~AMutexImpl();
  AMutexImpl(const AMutexImpl&) = delete;
  AMutexImpl& operator=(const AMutexImpl&) = delete;

  // Both raise std::runtime_error("Mutex isn't initialized") when it was not made.
  void Lock();
  void Unlock();
  bool Initialized() const { return initialized_ != 0; }

 private:
  friend class AMutex;
  CRITICAL_SECTION section_;
  BYTE initialized_ = 0;
};

class AMutex {
 public:
  // Null when the implementation cannot be made (the caller then runs without locking).
  static std::unique_ptr<AMutex> Make();
  AMutex();
  void Lock();
  void Unlock();

 private:
  std::unique_ptr<AMutexImpl> impl_;
};

}  // namespace Larkspur
