#include "platform/text/wide.h"

#include <cstring>

#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int CompareOrdinal(std::u16string_view a, std::u16string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A pointer below 64 KiB is a single character in its low word, as the platform's case
// functions accept it.
bool IsCharacterInPointer(LPWSTR text) { return (reinterpret_cast<ULONG_PTR>(text) >> 16) == 0; }

template <typename Char>
bool CopyInto(Char* dest, std::size_t capacity, std::basic_string_view<Char> source) {
  if (capacity == 0) return false;  // not even the terminator fits
  std::size_t n = source.size() < capacity - 1 ? source.size() : capacity - 1;
  if (n > 0) std::memmove(dest, source.data(), n * sizeof(Char));
  dest[n] = 0;
  return n == source.size();
}

template <typename Char>
bool AppendInto(Char* dest, std::size_t capacity, std::basic_string_view<Char> source) {
  std::size_t used = 0;
  while (used < capacity && dest[used]) ++used;
  if (used == capacity) return false;
  return CopyInto(dest + used, capacity - used, source);
}

}  // namespace

int lstrlenW(LPCWSTR text) { return static_cast<int>(qv::text::Length(text)); }

LPWSTR lstrcpynW(LPWSTR dest, LPCWSTR source, int maxLength) {
  if (!dest || maxLength <= 0) return dest;
  qv::text::CopyBounded(dest, static_cast<std::size_t>(maxLength), source);
  return dest;
}

int lstrcmpW(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return CompareOrdinal(a, b);
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return Sign(qv::text::CompareNoCase(a, b));
}

LPWSTR CharUpperW(LPWSTR text) {
  if (IsCharacterInPointer(text))
    return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(qv::text::ToUpper(static_cast<WCHAR>(reinterpret_cast<ULONG_PTR>(text)))));
  for (WCHAR* p = text; *p; ++p) *p = qv::text::ToUpper(*p);
  return text;
}

LPWSTR CharLowerW(LPWSTR text) {
  if (IsCharacterInPointer(text))
    return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(qv::text::ToLower(static_cast<WCHAR>(reinterpret_cast<ULONG_PTR>(text)))));
  for (WCHAR* p = text; *p; ++p) *p = qv::text::ToLower(*p);
  return text;
}

DWORD CharUpperBuffW(LPWSTR text, DWORD length) {
  if (!text) return 0;
  for (DWORD i = 0; i < length; ++i) text[i] = qv::text::ToUpper(text[i]);
  return length;
}

DWORD CharLowerBuffW(LPWSTR text, DWORD length) {
  if (!text) return 0;
  for (DWORD i = 0; i < length; ++i) text[i] = qv::text::ToLower(text[i]);
  return length;
}

int CompareStringOrdinal(LPCWSTR a, int aLength, LPCWSTR b, int bLength, BOOL ignoreCase) {
  if (!a || !b || aLength < -1 || bLength < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string_view x = aLength == -1 ? std::u16string_view(a) : std::u16string_view(a, static_cast<std::size_t>(aLength));
  std::u16string_view y = bLength == -1 ? std::u16string_view(b) : std::u16string_view(b, static_cast<std::size_t>(bLength));
  int c = ignoreCase ? qv::text::CompareNoCase(x, y) : CompareOrdinal(x, y);
  return c < 0 ? CSTR_LESS_THAN : (c == 0 ? CSTR_EQUAL : CSTR_GREATER_THAN);
}

int CompareStringW(LCID, DWORD flags, LPCWSTR a, int aLength, LPCWSTR b, int bLength) {
  return CompareStringOrdinal(a, aLength, b, bLength, (flags & (NORM_IGNORECASE | LINGUISTIC_IGNORECASE)) != 0);
}

namespace qv::text {

const WCHAR* Find(const WCHAR* text, const WCHAR* part) {
  if (!text || !part) return nullptr;
  std::u16string_view t(text), p(part);
  auto at = t.find(p);
  return at == std::u16string_view::npos ? nullptr : text + at;
}

const WCHAR* FindNoCase(const WCHAR* text, const WCHAR* part) {
  if (!text || !part) return nullptr;
  std::u16string_view t(text), p(part);
  if (p.size() > t.size()) return nullptr;
  for (std::size_t i = 0; i + p.size() <= t.size(); ++i)
    if (EqualsNoCase(t.substr(i, p.size()), p)) return text + i;
  return nullptr;
}

bool CopyBounded(WCHAR* dest, std::size_t capacity, std::u16string_view source) { return CopyInto(dest, capacity, source); }
bool CopyBounded(char* dest, std::size_t capacity, std::string_view source) { return CopyInto(dest, capacity, source); }
bool AppendBounded(WCHAR* dest, std::size_t capacity, std::u16string_view source) { return AppendInto(dest, capacity, source); }
bool AppendBounded(char* dest, std::size_t capacity, std::string_view source) { return AppendInto(dest, capacity, source); }

}  // namespace qv::text
