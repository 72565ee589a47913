// The process's access token: whose process this is. The token's user is the machine's current
// user (setting user_sid) as it was when the token was opened.
#pragma once

#include <cstddef>

#include "platform/security/sid.h"
#include "platform/win/types.h"

inline constexpr DWORD TOKEN_ASSIGN_PRIMARY = 0x0001;
inline constexpr DWORD TOKEN_DUPLICATE = 0x0002;
inline constexpr DWORD TOKEN_IMPERSONATE = 0x0004;
inline constexpr DWORD TOKEN_QUERY = 0x0008;
inline constexpr DWORD TOKEN_QUERY_SOURCE = 0x0010;
inline constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
inline constexpr DWORD TOKEN_READ = 0x00020000 | TOKEN_QUERY;

enum TOKEN_INFORMATION_CLASS : int { TokenUser = 1, TokenGroups, TokenPrivileges, TokenOwner };

struct SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
};
static_assert(offsetof(SID_AND_ATTRIBUTES, Attributes) == 8);
static_assert(sizeof(SID_AND_ATTRIBUTES) == 16);

struct TOKEN_USER {
  SID_AND_ATTRIBUTES User;
};
static_assert(sizeof(TOKEN_USER) == 16);

// The pseudo handle of the calling process (it needs no closing).
QV_PLATFORM_API HANDLE GetCurrentProcess();
// Only the calling process (its pseudo handle) has a token here; any other handle is
// ERROR_INVALID_HANDLE. Without a machine or a current user: ERROR_NO_TOKEN. The token is
// closed with CloseHandle; TOKEN_QUERY is needed for GetTokenInformation (ERROR_ACCESS_DENIED).
QV_PLATFORM_API BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
// TokenUser only (others ERROR_INVALID_PARAMETER): a TOKEN_USER followed by the SID it points to,
// in the caller's buffer. A short buffer: ERROR_INSUFFICIENT_BUFFER with *returnLength the size
// needed.
QV_PLATFORM_API BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                                         DWORD length, PDWORD returnLength);
