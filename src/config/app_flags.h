// Which program is printing (file name, path, file description) and the behaviour flags that a
// built-in table gives well-known programs. One object per process, made on first use through
// the process environment (device/environment.h) and then only read.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "device/environment.h"
#include "platform/win/types.h"

namespace qv::config {

// Flag bits that the plug-in acts on (the others are carried in the devmode unchanged).
inline constexpr DWORD kAppFlagNoRawSpool = 0x00000010;
inline constexpr DWORD kAppFlagRawSpoolPath = 0x00000020;
inline constexpr DWORD kAppFlagLargePageForm = 0x00000100;
inline constexpr DWORD kAppFlagNoEscapeSupport = 0x00000200;
inline constexpr DWORD kAppFlagMinimum256Colours = 0x00001000;
inline constexpr DWORD kAppFlagLowerLargePageResolution = 0x00010000;
inline constexpr DWORD kAppFlagCombinedMedia = 0x00040000;
inline constexpr DWORD kAppFlagNoRawSpool2 = 0x00100000;
inline constexpr DWORD kAppFlagRememberAppName = 0x40000000;

inline constexpr BYTE kMatchByBaseName = 0x4;

struct AppTableRow {
  const char16_t* baseName;
  LONG version1;
  LONG version2;
  BYTE matchKind;
  DWORD flags;
};

class CTarvelAppFlags : public qv::device::AppFlagsHolder {
 public:
  CTarvelAppFlags();
  ~CTarvelAppFlags() override = default;
  // The program's file name ("WINWORD.EXE"), as the environment asks it.
  std::u16string ProcessName() const override;

  const AppTableRow* table;
  DWORD rowCount;
  // -2 until first computed; any thread may store the same value, so it is atomic.
  std::atomic<LONG> cachedFlags{-2};
  char fileNameUtf8[260] = {};
  WCHAR modulePath[260] = {};
  std::optional<std::u16string> baseNameUpper;    // file name without its extension, upper case
  std::optional<std::u16string> fileDescription;  // "FileDescription" of its version resource
};

// The built-in table of 34 rows.
const AppTableRow* AppTable(DWORD* rowCount);

// Fills the object from the process's module path; false at the first fact that cannot be had
// (the later ones stay empty, the object stays in use).
bool InitAppFlags(CTarvelAppFlags& flags);
// fileDescription from the version resource of modulePath; false without version resource.
bool ReadFileDescription(CTarvelAppFlags& flags);
// The flags of the first row that matches the program (computed once).
DWORD GetFlags(CTarvelAppFlags& flags);
// The flags of a program named in the ANSI code page ("WINWORD.EXE"); not cached.
DWORD GetFlagsByName(const CTarvelAppFlags& flags, const char* name);

// Makes the environment create the process's flags object (call at module start-up); the
// accessor below does it on first use too.
void InstallAppFlagsFactory();
// The process's flags object (null only when it cannot be made).
CTarvelAppFlags* GetAppFlags();

}  // namespace qv::config
