#include "platform/machine/tool_machine.h"

#include <cstdlib>

#include "platform/machine/current.h"
#include "platform/machine/printer_json.h"

namespace qv::machine {

namespace fs = std::filesystem;

fs::path DefaultMachineFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return fs::path(data) / "qv" / "machine";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local" / "share" / "qv" / "machine";
  throw MachineError("no machine: give --machine DIR or set QV_MACHINE (no HOME to keep a default machine in)");
}

std::string MachineAdvice(const MachineError& error) {
  switch (error.Fault()) {
    case MachineFault::Busy:
      return "another program is writing to the machine (an import, a job); try again when it has finished";
    case MachineFault::Damaged:
      return "restore machine.db from a copy, or make the machine again with 'qvmachine create' and import its "
             "printers";
    default:
      return {};
  }
}

std::shared_ptr<Machine> OpenToolMachine(std::string_view commandLineFolder) {
  fs::path folder(commandLineFolder);
  if (folder.empty())
    if (const char* env = std::getenv("QV_MACHINE"); env && *env) folder = env;
  std::shared_ptr<Machine> machine;
  if (!folder.empty()) {
    machine = Machine::Open(folder);
  } else {
    folder = DefaultMachineFolder();
    if (fs::exists(folder / "machine.db")) {
      machine = Machine::Open(folder);
    } else {
      machine = Machine::Create(folder);
      ImportPrinterDefinition(*machine, ParseSamplePrinterDefinition());
    }
  }
  UseMachine(machine);
  return machine;
}

}  // namespace qv::machine
