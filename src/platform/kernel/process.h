// Facts of the running process: its image path, current directory, user and ids.
//
// The image path is the machine's "process_image" setting unless the process sets its own
// (a test can be the spooler, C:\Windows\System32\spoolsv.exe, or Word). The current directory
// starts as C:\Windows\System32. The user is the machine's current user unless the process
// acts as another account. All three belong to the machine the process is bound to and start
// afresh when it binds another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/machine/machine.h"
#include "platform/win/types.h"

QV_PLATFORM_API DWORD GetCurrentProcessId();
QV_PLATFORM_API DWORD GetCurrentThreadId();

// Length without the terminator when it fits; otherwise the size needed with the terminator.
QV_PLATFORM_API DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
// The folder must exist in the machine: ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND otherwise,
// ERROR_DIRECTORY for a file.
QV_PLATFORM_API BOOL SetCurrentDirectoryW(LPCWSTR path);

namespace qv::kernel {

// This process's image path; empty returns to the machine's setting.
QV_PLATFORM_API void SetProcessImagePath(std::u16string_view windowsPath);
QV_PLATFORM_API std::u16string ProcessImagePath();
// The current directory, normalised ("C:\Windows\System32").
QV_PLATFORM_API std::u16string CurrentDirectory();
// Makes this process act as the account, as the spooler takes on the identity of the user who
// sent a job while it renders it: GetUserNameW, the process token, HKEY_CURRENT_USER, the user
// of the documents it starts and its USERNAME, USERDOMAIN, USERPROFILE, APPDATA and
// LOCALAPPDATA are the account's, while the machine's current user (and so every other process
// of the machine) stays as it is. An account of a new SID is made known; the profile folders
// are made. Not
// stored: it ends with the process, or when the process binds another machine.
QV_PLATFORM_API void SetProcessUser(const qv::machine::User& user);
// The SID of the account this process acts as: its own (SetProcessUser), else the machine's
// current user's; nullopt without either.
QV_PLATFORM_API std::optional<std::string> CurrentUserSid();
// The account SetProcessUser gave, or nullopt when the process is the machine's current user.
QV_PLATFORM_API std::optional<qv::machine::User> ProcessUser();
// Back to the machine's image path and user and the default current directory.
QV_PLATFORM_API void ResetProcessState();

}  // namespace qv::kernel
