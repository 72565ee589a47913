// The process environment as the plug-in sees it.
//
// A process starts with the machine's environment table overlaid with the real process
// environment, so that settings such as KTX_LOG_LEVEL, NWUSERNAME or SESSIONNAME given on the
// command line reach the plug-in. Names the machine owns cannot be overridden from outside: every
// name in the machine's table, and PATH, HOME and TMPDIR, so that no host path ever becomes a
// Windows path. Names compare without regard to case. SetEnvironmentVariableW changes only this
// process's view; the view starts afresh when the process binds another machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/win/types.h"

// The value's length without the terminator when it fits; otherwise the size needed with the
// terminator. 0 with ERROR_ENVVAR_NOT_FOUND for an unknown name.
QV_PLATFORM_API DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// A null value removes the variable. Names with '=' are refused (ERROR_INVALID_PARAMETER).
QV_PLATFORM_API BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
// Replaces %NAME% by the variable's value (unknown names stay as written). Answers the size
// needed with the terminator, whether or not it fit; 0 on failure.
QV_PLATFORM_API DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);
// The process's environment as one block: "NAME=VALUE" texts, each ended by a zero unit, and a
// zero unit after the last (two zero units for an empty environment). Freed with
// FreeEnvironmentStringsW; null when out of memory.
QV_PLATFORM_API LPWCH GetEnvironmentStringsW();
QV_PLATFORM_API BOOL FreeEnvironmentStringsW(LPWCH block);

namespace qv::kernel {

QV_PLATFORM_API std::optional<std::u16string> EnvironmentVariable(std::u16string_view name);
// Every variable of the view, as (name as first spelled, value), ordered by upper-cased name.
QV_PLATFORM_API std::vector<std::pair<std::u16string, std::u16string>> EnvironmentVariables();
// Whether the name is one that holds host paths (PATH, HOME, TMPDIR), which the machine owns.
QV_PLATFORM_API bool IsHostOwnedVariable(std::u16string_view name);
// Forgets this process's changes: the view is built again from the machine and the host.
QV_PLATFORM_API void ResetProcessEnvironment();
// The variables that name a user and the user's folders (USERNAME, USERDOMAIN, USERPROFILE,
// APPDATA, LOCALAPPDATA), as the machine keeps them for its current user.
QV_PLATFORM_API std::vector<std::pair<std::u16string, std::u16string>> ProfileVariables(const qv::machine::User& user);

}  // namespace qv::kernel
