// Locales and languages: the machine's user locale, UI language and country, and the facts of
// a small table of locales (en-US, en-GB, de-DE, fr-FR, it-IT, es-ES, ja-JP, zh-CN, zh-TW, ko-KR).
#pragma once

#include "platform/win/types.h"

using LCTYPE = DWORD;

inline constexpr LCID LOCALE_NEUTRAL = 0x0000;
inline constexpr LCID LOCALE_INVARIANT = 0x007F;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

inline constexpr LCTYPE LOCALE_SENGLANGUAGE = 0x00001001;
inline constexpr LCTYPE LOCALE_SENGLISHLANGUAGENAME = 0x00001001;
inline constexpr LCTYPE LOCALE_SENGCOUNTRY = 0x00001002;
inline constexpr LCTYPE LOCALE_SENGLISHCOUNTRYNAME = 0x00001002;
inline constexpr LCTYPE LOCALE_ICOUNTRY = 0x00000005;
inline constexpr LCTYPE LOCALE_IDEFAULTCODEPAGE = 0x0000000B;
inline constexpr LCTYPE LOCALE_IDEFAULTANSICODEPAGE = 0x00001004;
inline constexpr LCTYPE LOCALE_SDECIMAL = 0x0000000E;
inline constexpr LCTYPE LOCALE_STHOUSAND = 0x0000000F;
inline constexpr LCTYPE LOCALE_SSHORTDATE = 0x0000001F;
inline constexpr LCTYPE LOCALE_SLONGDATE = 0x00000020;
inline constexpr LCTYPE LOCALE_SISO639LANGNAME = 0x00000059;
inline constexpr LCTYPE LOCALE_SISO3166CTRYNAME = 0x0000005A;
inline constexpr LCTYPE LOCALE_NOUSEROVERRIDE = 0x80000000;
inline constexpr LCTYPE LOCALE_RETURN_NUMBER = 0x20000000;

inline constexpr DWORD DATE_SHORTDATE = 0x00000001;
inline constexpr DWORD DATE_LONGDATE = 0x00000002;

// Answers the count written with the terminator; with size 0, the count needed. A short
// buffer: 0 and ERROR_INSUFFICIENT_BUFFER; an unknown locale or item: 0 and
// ERROR_INVALID_PARAMETER (ERROR_INVALID_FLAGS for an item this table does not hold). The
// user's locale answers LOCALE_ICOUNTRY from the machine's country setting. With
// LOCALE_RETURN_NUMBER a numeric item comes back as a DWORD in the buffer (size in WCHARs: 2).
QV_PLATFORM_API int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size);

// Primary languages (PRIMARYLANGID of a LANGID) that the plug-in tells apart: the two whose user
// interfaces read right to left.
inline constexpr WORD LANG_ARABIC = 0x01;
inline constexpr WORD LANG_HEBREW = 0x0d;

QV_PLATFORM_API LANGID GetUserDefaultUILanguage();
QV_PLATFORM_API LANGID GetSystemDefaultUILanguage();
QV_PLATFORM_API LCID GetUserDefaultLCID();
QV_PLATFORM_API LCID GetSystemDefaultLCID();
QV_PLATFORM_API LANGID GetUserDefaultLangID();
QV_PLATFORM_API LANGID GetSystemDefaultLangID();

// Formats a date with a picture (d dd ddd dddd M MM MMM MMMM y yy yyyy, text in single quotes)
// or, without one, the locale's short (DATE_SHORTDATE) or long date. A null date is today
// (local time). Day and month names are English. Sizes as GetLocaleInfoW.
QV_PLATFORM_API int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format,
                                   LPWSTR dateString, int size);
