// GUIDs as the platform lays them out, their text form, and new UUIDs.
//
// The text form is "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}": Data1, Data2 and Data3 as numbers,
// then the eight bytes of Data4 in order. Parsing is strict: exactly that form, hexadecimal
// digits of either case, nothing before or after.
#pragma once

#include <cstddef>

#include "platform/win/errors.h"
#include "platform/win/types.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(offsetof(GUID, Data1) == 0);
static_assert(offsetof(GUID, Data2) == 4);
static_assert(offsetof(GUID, Data3) == 6);
static_assert(offsetof(GUID, Data4) == 8);
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using UUID = GUID;
using LPGUID = GUID*;
using LPIID = IID*;
using LPCLSID = CLSID*;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

inline constexpr bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline constexpr bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline constexpr bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};
inline constexpr CLSID CLSID_NULL{};

namespace qv::com {

namespace detail {
consteval DWORD HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<DWORD>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<DWORD>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<DWORD>(c - 'A' + 10);
  throw "not a hexadecimal digit";  // a compile-time error in a GUID literal
}
consteval DWORD Hex(const char* s, int from, int digits) {
  DWORD v = 0;
  for (int i = 0; i < digits; ++i) v = v << 4 | HexDigit(s[from + i]);
  return v;
}
}  // namespace detail

// A GUID literal from its text without braces, checked at compile time:
//   inline constexpr CLSID CLSID_Thing = qv::com::MakeGuid("0c7c6b1e-33a5-4b47-9c3a-2f2d5a6e1b01");
template <std::size_t N>
consteval GUID MakeGuid(const char (&text)[N]) {
  static_assert(N == 37, "a GUID literal is 36 characters: xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx");
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') throw "misplaced '-' in a GUID literal";
  GUID g{};
  g.Data1 = detail::Hex(text, 0, 8);
  g.Data2 = static_cast<WORD>(detail::Hex(text, 9, 4));
  g.Data3 = static_cast<WORD>(detail::Hex(text, 14, 4));
  g.Data4[0] = static_cast<BYTE>(detail::Hex(text, 19, 2));
  g.Data4[1] = static_cast<BYTE>(detail::Hex(text, 21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<BYTE>(detail::Hex(text, 24 + 2 * i, 2));
  return g;
}

}  // namespace qv::com

// Writes the braced text form and its terminator (39 WCHARs). Answers the number of WCHARs
// written including the terminator, or 0 when cchMax is too small (nothing is written then).
QV_PLATFORM_API int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// Parses the braced text form: S_OK, E_INVALIDARG for anything else (the output is then
// GUID_NULL) or for a null output.
QV_PLATFORM_API HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
// As IIDFromString, and a text that is not a braced GUID is looked up as a ProgID
// (HKEY_CLASSES_ROOT\<ProgID>\CLSID, default value). Bad text or an unknown ProgID answers
// CO_E_CLASSSTRING; a null output E_INVALIDARG.
QV_PLATFORM_API HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// The braced text in memory from CoTaskMemAlloc, which the caller frees with CoTaskMemFree.
QV_PLATFORM_API HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
QV_PLATFORM_API HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);

// RPC's UUID functions.
using RPC_STATUS = LONG;
using RPC_CSTR = unsigned char*;
using RPC_WSTR = WCHAR*;
inline constexpr RPC_STATUS RPC_S_OK = 0;
inline constexpr RPC_STATUS RPC_S_INVALID_ARG = 87;
inline constexpr RPC_STATUS RPC_S_OUT_OF_MEMORY = 14;
inline constexpr RPC_STATUS RPC_S_INVALID_STRING_UUID = 1705;

// A new random (version 4) UUID.
QV_PLATFORM_API RPC_STATUS UuidCreate(UUID* uuid);
// The text form without braces, lower case, from memory that RpcStringFreeA frees.
QV_PLATFORM_API RPC_STATUS UuidToStringA(const UUID* uuid, RPC_CSTR* stringUuid);
QV_PLATFORM_API RPC_STATUS RpcStringFreeA(RPC_CSTR* string);
// The same text in UTF-16, from memory that RpcStringFreeW frees.
QV_PLATFORM_API RPC_STATUS UuidToStringW(const UUID* uuid, RPC_WSTR* stringUuid);
QV_PLATFORM_API RPC_STATUS RpcStringFreeW(RPC_WSTR* string);
