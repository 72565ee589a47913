#include "support/tarvel_string.h"

#include <climits>
#include <new>

#include "platform/text/case.h"
#include "platform/text/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "support/tarvel_exception.h"

namespace {

// Runs an operation; anything but a CTarvelException leaves it as error 13.
template <class F>
auto Guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const CTarvelException&) {
    throw;
  } catch (...) {
    ThrowTarvelException(ERROR_INVALID_DATA);
  }
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
WCHAR Upper(WCHAR c) { return qv::text::ToUpper(c); }

template <class C>
bool Same(C a, C b, bool ignoreCase) {
  return ignoreCase ? Upper(a) == Upper(b) : a == b;
}

// Lexicographic on character codes (unsigned), a proper prefix first.
template <class C>
bool Less(const std::basic_string<C>& a, const std::basic_string<C>& b, bool ignoreCase) {
  using U = std::make_unsigned_t<C>;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const U x = static_cast<U>(ignoreCase ? Upper(a[i]) : a[i]);
    const U y = static_cast<U>(ignoreCase ? Upper(b[i]) : b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

template <class C>
bool Equal(const std::basic_string<C>& a, const std::basic_string<C>& b, bool ignoreCase) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!Same(a[i], b[i], ignoreCase)) return false;
  }
  return true;
}

// Forwards: the first match at or after start; backwards: the last match at or before start.
template <class C>
DWORD Search(const std::basic_string<C>& text, const C* pattern, DWORD start, bool ignoreCase, bool backwards) {
  if (!pattern) ThrowTarvelException(ERROR_INVALID_DATA);
  const std::basic_string_view<C> part(pattern);
  const std::size_t size = text.size();
  if (part.size() > size) return CTarvelString::npos;
  const std::size_t last = size - part.size();
  auto matchesAt = [&](std::size_t pos) {
    for (std::size_t i = 0; i < part.size(); ++i) {
      if (!Same(text[pos + i], part[i], ignoreCase)) return false;
    }
    return true;
  };
  if (backwards) {
    for (std::size_t pos = std::min<std::size_t>(start, last) + 1; pos-- > 0;) {
      if (matchesAt(pos)) return static_cast<DWORD>(pos);
    }
  } else {
    for (std::size_t pos = start; pos <= last; ++pos) {
      if (matchesAt(pos)) return static_cast<DWORD>(pos);
    }
  }
  return CTarvelString::npos;
}

}  // namespace

CTarvelString::CTarvelString() = default;
CTarvelString::CTarvelString(const char* narrow) { FromNarrow(narrow); }
CTarvelString::CTarvelString(const WCHAR* wide) { FromWide(wide); }
CTarvelString::CTarvelString(BackslashText) {
  Guarded([&] {
    narrow_ = "\\";
    wide_ = u"\\";
  });
}
CTarvelString::CTarvelString(const CTarvelString& other) { Assign(other); }
CTarvelString& CTarvelString::operator=(const CTarvelString& other) {
  if (this != &other) Assign(other);
  return *this;
}
CTarvelString::~CTarvelString() = default;

void CTarvelString::FromNarrow(const char* narrow) {
  Guarded([&] {
    std::string text = narrow ? narrow : "";
    if (text.empty()) {
      narrow_.clear();
      wide_.clear();
      return;
    }
    if (text.size() >= INT_MAX) ThrowTarvelException(ERROR_INVALID_DATA);
    const int units = static_cast<int>(text.size()) + 1;
    WCHAR* buffer = new (std::nothrow) WCHAR[units];
    if (!buffer) ThrowTarvelException(ERROR_OUTOFMEMORY);
    const int converted = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text.c_str(), -1, buffer, units);
    const DWORD error = GetLastError();
    std::u16string wide(buffer, converted > 0 ? converted - 1 : 0);
    delete[] buffer;
    if (converted == 0) ThrowTarvelException(error);
    // One unit per byte: a multi-byte character would leave the two forms of different length.
    if (converted != units) ThrowTarvelException(ERROR_INVALID_DATA);
    narrow_ = std::move(text);
    wide_ = std::move(wide);
  });
}

void CTarvelString::FromWide(const WCHAR* wide) {
  Guarded([&] {
    std::u16string text = wide ? wide : u"";
    if (text.empty()) {
      narrow_.clear();
      wide_.clear();
      return;
    }
    if (text.size() >= INT_MAX / 2) ThrowTarvelException(ERROR_INVALID_DATA);
    const int bytes = 2 * static_cast<int>(text.size()) + 1;
    char* buffer = new (std::nothrow) char[bytes];
    if (!buffer) ThrowTarvelException(ERROR_OUTOFMEMORY);
    const int converted = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, buffer, bytes, nullptr, nullptr);
    const DWORD error = GetLastError();
    std::string narrow(buffer, converted > 0 ? converted - 1 : 0);
    delete[] buffer;
    if (converted == 0) ThrowTarvelException(error);
    narrow_ = std::move(narrow);
    wide_ = std::move(text);
  });
}

void CTarvelString::Assign(const CTarvelString& other) {
  Guarded([&] {
    std::string narrow = other.narrow_;
    std::u16string wide = other.wide_;
    narrow_ = std::move(narrow);
    wide_ = std::move(wide);
  });
}
void CTarvelString::Assign(const char* narrow) { FromNarrow(narrow); }
void CTarvelString::Assign(const WCHAR* wide) { FromWide(wide); }

void CTarvelString::Append(const CTarvelString& other) {
  Guarded([&] {
    std::string narrow = narrow_ + other.narrow_;
    std::u16string wide = wide_ + other.wide_;
    narrow_ = std::move(narrow);
    wide_ = std::move(wide);
  });
}
void CTarvelString::Append(const WCHAR* wide) { Append(CTarvelString(wide)); }
void CTarvelString::AppendBackslash() { Append(CTarvelString(kBackslash)); }

WCHAR CTarvelString::CharAt(DWORD index) const {
  // The terminator may be read; nothing beyond it.
  if (index > wide_.size()) ThrowTarvelException(ERROR_INVALID_DATA);
  return wide_.c_str()[index];
}

CTarvelString CTarvelString::Concat(const CTarvelString& a, const CTarvelString& b) {
  CTarvelString result(a);
  result.Append(b);
  return result;
}
CTarvelString CTarvelString::Concat(const CTarvelString& a, const char* narrow) { return Concat(a, CTarvelString(narrow)); }

bool CTarvelString::EqualsAs(const CTarvelString& other, bool ignoreCase) const {
  return Equal(narrow_, other.narrow_, ignoreCase) && Equal(wide_, other.wide_, ignoreCase);
}
bool CTarvelString::LessAs(const CTarvelString& a, const CTarvelString& b, bool ignoreCase) const {
  return Less(a.narrow_, b.narrow_, ignoreCase) && Less(a.wide_, b.wide_, ignoreCase);
}
DWORD CTarvelString::FindWideAs(const WCHAR* text, DWORD start, bool ignoreCase, bool backwards) const {
  return Guarded([&] { return Search(wide_, text, start, ignoreCase, backwards); });
}
DWORD CTarvelString::FindNarrowAs(const char* text, DWORD start, bool ignoreCase, bool backwards) const {
  return Guarded([&] { return Search(narrow_, text, start, ignoreCase, backwards); });
}
DWORD CTarvelString::FindAs(const CTarvelString& other, DWORD start, bool ignoreCase, bool backwards) const {
  const DWORD narrow = FindNarrowAs(other.Narrow(), start, ignoreCase, backwards);
  const DWORD wide = FindWideAs(other.Wide(), start, ignoreCase, backwards);
  return narrow == wide ? narrow : npos;
}

bool CTarvelString::Equals(const CTarvelString& other) const { return EqualsAs(other, false); }
bool CTarvelString::LessThan(const CTarvelString& other) const { return LessAs(*this, other, false); }
bool CTarvelString::GreaterThan(const CTarvelString& other) const { return LessAs(other, *this, false); }
DWORD CTarvelString::Length() const { return narrow_.size() == wide_.size() ? static_cast<DWORD>(narrow_.size()) : npos; }
DWORD CTarvelString::FindWide(const WCHAR* text, DWORD start) const { return FindWideAs(text, start, false, false); }
DWORD CTarvelString::FindNarrow(const char* text, DWORD start) const { return FindNarrowAs(text, start, false, false); }
DWORD CTarvelString::Find(const CTarvelString& other, DWORD start) const { return FindAs(other, start, false, false); }
DWORD CTarvelString::FindLastWide(const WCHAR* text, DWORD start) const { return FindWideAs(text, start, false, true); }
DWORD CTarvelString::FindLastNarrow(const char* text, DWORD start) const { return FindNarrowAs(text, start, false, true); }
DWORD CTarvelString::FindLast(const CTarvelString& other, DWORD start) const { return FindAs(other, start, false, true); }
