// UTF-16 text helpers: the platform's string functions and a few bounded helpers that the
// plug-in uses wherever it copies into fixed buffers.
//
// Comparisons are ordinal (by UTF-16 unit); the case-insensitive ones fold both sides with the
// platform's name folding (text/case.h) first. There is no linguistic ordering.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/win/types.h"

// Length without the terminator; 0 for null.
QV_PLATFORM_API int lstrlenW(LPCWSTR text);
// Copies at most maxLength - 1 units and always terminates (when maxLength > 0). Answers dest.
QV_PLATFORM_API LPWSTR lstrcpynW(LPWSTR dest, LPCWSTR source, int maxLength);
// <0, 0, >0. A null text sorts before every other text.
QV_PLATFORM_API int lstrcmpW(LPCWSTR a, LPCWSTR b);
QV_PLATFORM_API int lstrcmpiW(LPCWSTR a, LPCWSTR b);

// In place. A pointer whose upper bits are zero carries one character in its low word, which
// comes back converted in the same form.
QV_PLATFORM_API LPWSTR CharUpperW(LPWSTR text);
QV_PLATFORM_API LPWSTR CharLowerW(LPWSTR text);
// Converts length units in place; answers the count converted.
QV_PLATFORM_API DWORD CharUpperBuffW(LPWSTR text, DWORD length);
QV_PLATFORM_API DWORD CharLowerBuffW(LPWSTR text, DWORD length);

inline constexpr DWORD NORM_IGNORECASE = 0x00000001;
inline constexpr DWORD LINGUISTIC_IGNORECASE = 0x00000010;
inline constexpr int CSTR_LESS_THAN = 1;
inline constexpr int CSTR_EQUAL = 2;
inline constexpr int CSTR_GREATER_THAN = 3;

// Lengths of -1 mean "up to the terminator". Answers CSTR_*, or 0 with ERROR_INVALID_PARAMETER.
QV_PLATFORM_API int CompareStringW(LCID locale, DWORD flags, LPCWSTR a, int aLength, LPCWSTR b, int bLength);
QV_PLATFORM_API int CompareStringOrdinal(LPCWSTR a, int aLength, LPCWSTR b, int bLength, BOOL ignoreCase);

namespace qv::text {

// The first occurrence of part in text (as wcsstr), or null. An empty part finds text itself.
QV_PLATFORM_API const WCHAR* Find(const WCHAR* text, const WCHAR* part);
inline WCHAR* Find(WCHAR* text, const WCHAR* part) { return const_cast<WCHAR*>(Find(static_cast<const WCHAR*>(text), part)); }
QV_PLATFORM_API const WCHAR* FindNoCase(const WCHAR* text, const WCHAR* part);
inline bool Contains(const WCHAR* text, const WCHAR* part) { return Find(text, part) != nullptr; }

// Copies source into dest of capacity units, cutting it when needed; dest is always terminated
// (when capacity > 0). Answers whether the whole text fit.
QV_PLATFORM_API bool CopyBounded(WCHAR* dest, std::size_t capacity, std::u16string_view source);
QV_PLATFORM_API bool CopyBounded(char* dest, std::size_t capacity, std::string_view source);
// Appends to the terminated text in dest the same way. A dest without a terminator inside its
// capacity is left alone and answers false.
QV_PLATFORM_API bool AppendBounded(WCHAR* dest, std::size_t capacity, std::u16string_view source);
QV_PLATFORM_API bool AppendBounded(char* dest, std::size_t capacity, std::string_view source);
// Terminated sources; null is the empty text.
inline bool CopyBounded(WCHAR* dest, std::size_t capacity, const WCHAR* source) {
  return CopyBounded(dest, capacity, source ? std::u16string_view(source) : std::u16string_view());
}
inline bool CopyBounded(char* dest, std::size_t capacity, const char* source) {
  return CopyBounded(dest, capacity, source ? std::string_view(source) : std::string_view());
}
inline bool AppendBounded(WCHAR* dest, std::size_t capacity, const WCHAR* source) {
  return AppendBounded(dest, capacity, source ? std::u16string_view(source) : std::u16string_view());
}
inline bool AppendBounded(char* dest, std::size_t capacity, const char* source) {
  return AppendBounded(dest, capacity, source ? std::string_view(source) : std::string_view());
}

}  // namespace qv::text
