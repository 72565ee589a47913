// Code pages: conversions between multi-byte text and UTF-16 with the platform's contracts.
//
// Both conversions take a source length of -1 for "up to and including the terminator" (the
// answered count then includes it); an explicit length converts exactly that many units and adds
// no terminator. An output size of 0 asks for the needed count; a short output answers 0 with
// ERROR_INSUFFICIENT_BUFFER. A code page the system does not know answers ERROR_INVALID_PARAMETER.
//
// CP_ACP is the machine's ANSI code page setting (1252 when there is no machine), CP_OEMCP the
// OEM code page of the machine's locale. CP_UTF8 is converted here; every other code page
// through iconv ("CP<number>"), with descriptors cached per thread and code page.
//
// Unicode characters that a code page cannot represent become its default character ('?', or
// the caller's lpDefaultChar) and set *lpUsedDefaultChar. There is no best-fit mapping: a
// character is never replaced by a look-alike (WC_NO_BEST_FIT_CHARS is always in effect), so
// converted text cannot gain quotes or backslashes the original did not have.
#pragma once

#include "platform/win/types.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_MACCP = 2;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF7 = 65000;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_COMPOSITE = 0x00000002;
inline constexpr DWORD MB_USEGLYPHCHARS = 0x00000004;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

inline constexpr DWORD WC_DISCARDNS = 0x00000010;
inline constexpr DWORD WC_SEPCHARS = 0x00000020;
inline constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
inline constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// The machine's ANSI and OEM code pages.
QV_PLATFORM_API UINT GetACP();
QV_PLATFORM_API UINT GetOEMCP();

QV_PLATFORM_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                                        LPWSTR wideChar, int wideCharCount);
QV_PLATFORM_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int wideCharCount,
                                        LPSTR multiByte, int multiByteCount, LPCSTR defaultChar,
                                        LPBOOL usedDefaultChar);

// Whether the byte begins a two-byte character in the code page (932, 936, 949, 950).
QV_PLATFORM_API BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);
QV_PLATFORM_API BOOL IsDBCSLeadByte(BYTE testChar);
