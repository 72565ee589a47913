// The shell's launch of an address: ShellExecuteW with "open" on a URL.
//
// The program is the one registered for the address's scheme: the default value of
// HKEY_CLASSES_ROOT\<scheme>\shell\open\command (for "http://..." the key
// HKEY_CLASSES_ROOT\http\shell\open\command), a command line in the platform's form whose first
// word is a Windows path of the machine. The command line is split into arguments by the
// platform's rules (quotes group, backslashes before a quote escape it); "%1" and "%L" inside an
// argument become the address, and a command without them gets the address as its last
// argument. The program is started directly with that argument list, never through a shell, so
// nothing in the address can add a command or an argument. ShellExecuteW does not wait for it,
// starts no thread and leaves no child behind: a short-lived intermediate process starts the
// program and is reaped before the call returns.
//
// Answers a value above 32 when the program was started, otherwise one of the SE_ERR_* codes:
// SE_ERR_NOASSOC for another verb, a file that is no address or a scheme without a registered
// command; SE_ERR_FNF when the registered program is not in the machine; SE_ERR_ACCESSDENIED
// when it cannot be run. parameters, directory and showCommand are not used for addresses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/types.h"

inline constexpr INT SW_HIDE = 0;
inline constexpr INT SW_SHOWNORMAL = 1;
inline constexpr INT SW_SHOW = 5;

inline constexpr INT_PTR SE_ERR_FNF = 2;
inline constexpr INT_PTR SE_ERR_PNF = 3;
inline constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
inline constexpr INT_PTR SE_ERR_OOM = 8;
inline constexpr INT_PTR SE_ERR_NOASSOC = 31;

QV_PLATFORM_API HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                                        LPCWSTR directory, INT showCommand);

namespace qv::shell {
// A command line split as the platform splits one (the first word: quoted or up to a blank;
// then quotes, and backslashes before quotes, as CommandLineToArgvW does).
QV_PLATFORM_API std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);
}  // namespace qv::shell
