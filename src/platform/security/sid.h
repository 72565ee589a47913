// Security identifiers: the binary record, its text form and the accounts of the machine.
//
// Accounts are the machine's users table (users, groups, aliases, well-known groups, each with
// its SID and domain); the process's user is the machine's current user (setting user_sid).
#pragma once

#include <cstddef>

#include "platform/win/errors.h"
#include "platform/win/types.h"

struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];  // big-endian
};

inline constexpr BYTE SID_REVISION = 1;
inline constexpr BYTE SID_MAX_SUB_AUTHORITIES = 15;

struct SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[1];  // SubAuthorityCount of them
};
static_assert(offsetof(SID, Revision) == 0);
static_assert(offsetof(SID, SubAuthorityCount) == 1);
static_assert(offsetof(SID, IdentifierAuthority) == 2);
static_assert(offsetof(SID, SubAuthority) == 8);
static_assert(sizeof(SID) == 12);
using PSID = void*;

enum SID_NAME_USE : int {
  SidTypeUser = 1,
  SidTypeGroup,
  SidTypeDomain,
  SidTypeAlias,
  SidTypeWellKnownGroup,
  SidTypeDeletedAccount,
  SidTypeInvalid,
  SidTypeUnknown,
  SidTypeComputer,
  SidTypeLabel,
};
using PSID_NAME_USE = SID_NAME_USE*;

// Revision 1 and at most 15 sub-authorities.
QV_PLATFORM_API BOOL IsValidSid(PSID sid);
// 8 + 4 per sub-authority; 0 for an invalid SID.
QV_PLATFORM_API DWORD GetLengthSid(PSID sid);
QV_PLATFORM_API BOOL EqualSid(PSID a, PSID b);
QV_PLATFORM_API BOOL CopySid(DWORD destinationLength, PSID destination, PSID source);

// "S-1-<authority>-<sub>..." (authority in decimal, or "0x" and hexadecimal; sub-authorities in
// decimal or "0x" hexadecimal; "S" in either case) into a SID from LocalAlloc. ERROR_INVALID_SID
// for any other text, ERROR_INVALID_PARAMETER for null arguments.
QV_PLATFORM_API BOOL ConvertStringSidToSidW(LPCWSTR text, PSID* sid);
// The text form (authority in hexadecimal from 2^32 on) in a block from LocalAlloc.
QV_PLATFORM_API BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text);

// The account of a SID on the local machine (systemName null, empty or the computer name with
// or without backslashes; others RPC_S_SERVER_UNAVAILABLE). *nameLength and *domainLength: in
// the buffers' sizes, out the lengths without terminator; when either is short both are set to
// the sizes needed with terminator and the answer is ERROR_INSUFFICIENT_BUFFER. Unknown SID:
// ERROR_NONE_MAPPED.
QV_PLATFORM_API BOOL LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameLength, LPWSTR domain,
                                       LPDWORD domainLength, PSID_NAME_USE use);
