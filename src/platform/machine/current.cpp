#include "platform/machine/current.h"

#include <cstdlib>
#include <mutex>

namespace qv::machine {

namespace {
std::mutex g_mutex;
std::shared_ptr<Machine> g_machine;
bool g_triedEnvironment = false;
}  // namespace

void UseMachine(std::shared_ptr<Machine> machine) {
  std::lock_guard lock(g_mutex);
  g_machine = std::move(machine);
  g_triedEnvironment = true;
}

std::shared_ptr<Machine> CurrentMachine() {
  std::lock_guard lock(g_mutex);
  if (!g_machine && !g_triedEnvironment) {
    g_triedEnvironment = true;
    if (const char* dir = std::getenv("QV_MACHINE"); dir && *dir) {
      try {
        g_machine = Machine::Open(dir);
      } catch (const MachineError&) {
        // No machine: the Windows functions fail as on a store that cannot be read.
      }
    }
  }
  return g_machine;
}

CurrentDb CurrentDatabase() {
  CurrentDb current;
  current.machine = CurrentMachine();
  if (current.machine) current.db = &current.machine->Database();
  return current;
}

}  // namespace qv::machine
