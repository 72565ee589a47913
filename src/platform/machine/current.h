// The machine that the platform's Windows functions act on in this process.
//
// On first use it is the machine in $QV_MACHINE (when set and valid); a test or tool binds
// another with UseMachine. Without a machine the Windows functions fail as on a system where
// the store cannot be read (registry and spooler calls answer ERROR_CANTOPEN / no printer).
#pragma once

#include <memory>

#include "platform/machine/machine.h"

namespace qv::machine {

QV_PLATFORM_API void UseMachine(std::shared_ptr<Machine> machine);
QV_PLATFORM_API std::shared_ptr<Machine> CurrentMachine();

// The current machine's database, or null. Hold the returned pointer for the whole call.
struct CurrentDb {
  std::shared_ptr<Machine> machine;
  Db* db = nullptr;
  explicit operator bool() const { return db != nullptr; }
  Db* operator->() const { return db; }
  Db& operator*() const { return *db; }
};
QV_PLATFORM_API CurrentDb CurrentDatabase();

}  // namespace qv::machine
