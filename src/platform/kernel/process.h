// Facts of the running process: its image path, current directory and ids.
//
// The image path is the machine's "process_image" setting unless the process sets its own
// (a test can be the spooler, C:\Windows\System32\spoolsv.exe, or Word). The current directory
// starts as C:\Windows\System32. Both belong to the machine the process is bound to and start
// afresh when it binds another.
#pragma once

#include <string>
#include <string_view>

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
// Back to the machine's image path and the default current directory.
QV_PLATFORM_API void ResetProcessState();

}  // namespace qv::kernel
