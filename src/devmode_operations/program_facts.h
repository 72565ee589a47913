// What the device-mode operations need to know of the printing program and the administrator's
// configuration, in one place: the per-application flags and the program's identity, and the
// device-management "Duplex" item.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win/types.h"

namespace qv::devmode {

struct ProgramFacts {
  DWORD flags = 0;                // the program's row of the application table, 0 for none
  std::string fileNameUtf8;       // "WINWORD.EXE", empty when unknown
  std::u16string modulePath;      // the full module path, empty when unknown
  std::optional<std::u16string> fileDescription;
};

// The current process's program.
ProgramFacts CurrentProgram();
// The flags of a program named by its file name in the ANSI code page.
DWORD FlagsOfProgram(std::string_view fileName);
// The administrator fixes duplex: the printer data "Duplex" of key
// "DMCDriverData\Printing\DevModeItems" reads "TRUE" (any case). False when it cannot be read.
bool DuplexFixedByConfiguration(HANDLE printer);
// The process is the spooler (spoolsv.exe) or its isolation host (PrintIsolationHost.exe).
bool InSpoolerProcess();
// The process is the spooler itself (spoolsv.exe).
bool InSpoolersOwnProcess();

}  // namespace qv::devmode
