// Process state that belongs to the machine it was made on (internal to the platform layer):
// the current directory, the emulated environment. When the process is bound to another
// machine (tests do this between cases) the state starts afresh.
#pragma once

#include <memory>
#include <mutex>

#include "platform/machine/current.h"

namespace qv::kernel {

template <typename State>
class MachineBound {
 public:
  // Runs f(state, machine) under the state's lock, first resetting a state made on another
  // machine. machine may be null.
  template <typename F>
  auto With(F&& f) {
    std::lock_guard lock(mutex_);
    auto current = machine::CurrentMachine();
    bool same = made_ && !owner_.owner_before(current) && !current.owner_before(owner_);
    if (!same) {
      state_ = State{};
      state_.Initialize(current.get());
      owner_ = current;
      made_ = true;
    }
    return f(state_, current);
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    made_ = false;
  }

 private:
  std::mutex mutex_;
  // Holding the control block (not the machine) makes a later machine compare different even
  // when it is allocated where the old one was.
  std::weak_ptr<machine::Machine> owner_;
  bool made_ = false;
  State state_{};
};

}  // namespace qv::kernel
