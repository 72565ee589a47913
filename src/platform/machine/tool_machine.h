// The machine a command-line tool works on: the folder given on its command line, else
// $QV_MACHINE, else the user's own machine in the per-user data folder
// ($XDG_DATA_HOME/qv/machine, or ~/.local/share/qv/machine), which is created with the bundled
// sample printer on first use. Only that per-user folder is ever created here; a folder named
// on the command line or in $QV_MACHINE must already hold a machine.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/machine/machine.h"
#include "platform/machine/printer_json.h"

namespace qv::machine {

// The per-user machine folder (not created).
QV_PLATFORM_API std::filesystem::path DefaultMachineFolder();

// Opens the tool's machine as above and binds it as the process's current machine.
// Throws MachineError when the folder holds no machine or cannot be created.
QV_PLATFORM_API std::shared_ptr<Machine> OpenToolMachine(std::string_view commandLineFolder);

// What a user can do about a machine error, as one line for a tool to print after the error
// itself, which names the machine ("" when the error says it all): wait and try again for a
// busy machine, restore or remake a damaged one; never "restore" for a busy or missing one.
QV_PLATFORM_API std::string MachineAdvice(const MachineError& error);

// The printer definition (JSON) of the bundled sample printer.
QV_PLATFORM_API std::string_view SamplePrinterDefinition();
// That definition parsed, with the files it names by file (its PPD) from the build.
QV_PLATFORM_API PrinterDefinition ParseSamplePrinterDefinition();

}  // namespace qv::machine
