// The plug-in module in a machine's driver folder, where printers' drivers name it
// (C:\Windows\System32\spool\drivers\x64\3\QVKRM5.DLL), put there from a built or installed copy.
#pragma once

#include <filesystem>

#include "platform/machine/machine.h"

namespace qv::host {

// Copies the module at built into the machine's driver folder when the machine has none, or one
// of another size or older than built. A missing or empty built file leaves the machine as it is
// (an installed machine keeps what it has). Throws MachineError when the copy cannot be written.
void InstallPluginModule(qv::machine::Machine& machine, const std::filesystem::path& built);

}  // namespace qv::host
