// The symbol handler session of the process, owned by the memory tracker: names the function,
// source file and line of the code that made a block.
#pragma once

#include "platform/win/types.h"

namespace qv::support {

// Appended to the search path when "AppendCSLSymbolServerPath" is set: the folders where
// separate debug files of the system's libraries are kept.
inline constexpr const char* kSymbolServerPath = "/usr/lib/debug";

struct CodeLocation {
  char function[MAX_PATH];  // empty when unknown or 260 characters or longer
  char file[MAX_PATH];
  DWORD line;
};

class CDbgHelp {
 public:
  // Starts the session for this process (undecorated names, deferred loads, debug output; the
  // loaded modules are read at once).
  explicit CDbgHelp(bool appendSymbolServerPath);
  ~CDbgHelp() { End(); }
  CDbgHelp(const CDbgHelp&) = delete;
  CDbgHelp& operator=(const CDbgHelp&) = delete;

  // Where the code at a return address lies; empty names and line 0 without symbols or after
  // the session ended.
  void Locate(const void* returnAddress, CodeLocation* location) const;
  void End();

 private:
  bool active_ = false;
};

}  // namespace qv::support
