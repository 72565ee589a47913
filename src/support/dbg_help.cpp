/*
 * Opens a symbol session for the current process and uses it to turn return addresses into names
 * and lines, with active_ making Locate and End do nothing more when the session failed or is
 * over.
 */
#include "support/dbg_help.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/symbols.h"

namespace qv::support {

namespace {
// The pseudo-handle that stands for the calling process.
HANDLE CurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }
}  // namespace

CDbgHelp::CDbgHelp(bool appendSymbolServerPath) {
  // Set before SymInitialize, which already enumerates the loaded modules and must find deferred
  // loading switched on.
  SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_DEBUG);
  active_ = SymInitialize(CurrentProcess(), nullptr, TRUE) != FALSE;
  if (active_ && appendSymbolServerPath) {
    char current[2048] = {};
    // When the path cannot be read, the session goes on with its default one.
    if (SymGetSearchPath(CurrentProcess(), current, sizeof(current))) {
      char combined[2048 + 2 + MAX_PATH];
      std::snprintf(combined, sizeof(combined), "%s;%s", current, kSymbolServerPath);
      SymSetSearchPath(CurrentProcess(), combined);
    }
  }
}

void CDbgHelp::End() {
  if (active_) SymCleanup(CurrentProcess());
  active_ = false;
}

void CDbgHelp::Locate(const void* returnAddress, CodeLocation* location) const {
  location->function[0] = '\0';
  location->file[0] = '\0';
  location->line = 0;
  if (!active_ || !returnAddress) return;
  // The return address is the instruction after the call; one byte back lies in the call.
  const DWORD64 address = reinterpret_cast<DWORD64>(returnAddress) - 1;

  // SYMBOL_INFO ends in a one-character name array, so room must follow it directly to hold the
  // rest of a long name.
  struct {
    SYMBOL_INFO info;
    char room[MAX_PATH];
  } symbol{};
  symbol.info.SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol.info.MaxNameLen = MAX_PATH;
  DWORD64 displacement = 0;
  // 259 characters and the terminator just fill function.
  if (SymFromAddr(CurrentProcess(), address, &displacement, &symbol.info) && symbol.info.NameLen < MAX_PATH) {
    std::memcpy(location->function, symbol.info.Name, symbol.info.NameLen + 1);
  }
  IMAGEHLP_LINE64 line{};
  line.SizeOfStruct = sizeof(line);
  DWORD lineDisplacement = 0;
  if (SymGetLineFromAddr64(CurrentProcess(), address, &lineDisplacement, &line) && line.FileName) {
    // A path too long for file is left empty, but the line number is still given.
    if (std::strlen(line.FileName) < MAX_PATH) std::strcpy(location->file, line.FileName);
    location->line = line.LineNumber;
  }
}

}  // namespace qv::support
