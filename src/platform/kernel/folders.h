// The system's folders and temporary files.
#pragma once

#include "platform/win/types.h"

// "C:\Windows" and "C:\Windows\System32". Length without the terminator when it fits,
// otherwise the size needed with the terminator.
QV_PLATFORM_API UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
QV_PLATFORM_API UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);

// The TEMP variable of the process environment (else TMP, else USERPROFILE, else C:\Windows)
// with a trailing backslash. Length without the terminator when it fits, otherwise the size
// needed with the terminator.
QV_PLATFORM_API DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);

// Forms "<path>\<first three units of prefix><unique as 4 upper-case hex digits>.TMP" into
// tempFileName (MAX_PATH units). With unique 0 a number is chosen and the file is made (empty,
// readable and writable by its owner only), so that the name is the caller's; with another
// unique only the name is formed. Answers the number used; 0 on failure (ERROR_DIRECTORY when
// the folder does not exist, ERROR_BUFFER_OVERFLOW when the name is longer than MAX_PATH - 1).
QV_PLATFORM_API UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName);
QV_PLATFORM_API UINT GetTempFileNameA(LPCSTR pathName, LPCSTR prefixString, UINT unique, LPSTR tempFileName);
