// The machine's name, the current user, the OS version and the tick counter.
#pragma once

#include <cstddef>

#include "platform/win/types.h"

inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
inline constexpr DWORD UNLEN = 256;

// *size: in the buffer's size, out the length without the terminator. A short buffer: FALSE,
// ERROR_BUFFER_OVERFLOW and *size the size needed with the terminator.
QV_PLATFORM_API BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
QV_PLATFORM_API BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);
// The machine's current user. *size: in the buffer's size, out the length WITH the terminator.
// A short buffer: FALSE, ERROR_INSUFFICIENT_BUFFER and *size the size needed.
QV_PLATFORM_API BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
QV_PLATFORM_API BOOL GetUserNameA(LPSTR buffer, LPDWORD size);

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
static_assert(offsetof(OSVERSIONINFOW, dwMajorVersion) == 4);
static_assert(offsetof(OSVERSIONINFOW, dwMinorVersion) == 8);
static_assert(offsetof(OSVERSIONINFOW, dwBuildNumber) == 12);
static_assert(offsetof(OSVERSIONINFOW, dwPlatformId) == 16);
static_assert(offsetof(OSVERSIONINFOW, szCSDVersion) == 20);
static_assert(sizeof(OSVERSIONINFOW) == 276);

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(offsetof(OSVERSIONINFOEXW, szCSDVersion) == 20);
static_assert(offsetof(OSVERSIONINFOEXW, wServicePackMajor) == 276);
static_assert(offsetof(OSVERSIONINFOEXW, wServicePackMinor) == 278);
static_assert(offsetof(OSVERSIONINFOEXW, wSuiteMask) == 280);
static_assert(offsetof(OSVERSIONINFOEXW, wProductType) == 282);
static_assert(offsetof(OSVERSIONINFOEXW, wReserved) == 283);
static_assert(sizeof(OSVERSIONINFOEXW) == 284);
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
inline constexpr BYTE VER_NT_WORKSTATION = 1;

// From the machine's OS version. dwOSVersionInfoSize must be 276 or 284 (the extended record);
// anything else: ERROR_INSUFFICIENT_BUFFER.
QV_PLATFORM_API BOOL GetVersionExW(LPOSVERSIONINFOW versionInformation);

// Milliseconds since an arbitrary start (the host's monotonic clock); not affected by a fixed time.
QV_PLATFORM_API DWORD GetTickCount();
QV_PLATFORM_API ULONGLONG GetTickCount64();
QV_PLATFORM_API void Sleep(DWORD milliseconds);

inline constexpr int SM_REMOTESESSION = 0x1000;
// Only SM_REMOTESESSION is answered: nonzero when the process's SESSIONNAME names a remote
// desktop session ("RDP-Tcp#3"; the console session is "Console"). Any other index answers 0.
QV_PLATFORM_API int GetSystemMetrics(int index);
