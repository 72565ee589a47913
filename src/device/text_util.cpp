#include "device/text_util.h"

#include <climits>
#include <cstring>

#include "platform/text/case.h"

namespace qv::device {

void CopyText(WCHAR* out, std::size_t capacity, std::u16string_view text) {
  if (!out || capacity == 0) return;
  const std::size_t n = std::min(text.size(), capacity - 1);
  text.copy(out, n);
  out[n] = 0;
}

std::u16string_view TextOf(const WCHAR* text, std::size_t capacity) {
  if (!text) return {};
  std::size_t n = 0;
  while (n < capacity && text[n]) ++n;
  return {text, n};
}

std::u16string TextFromBytes(const BYTE* bytes, std::size_t size) {
  std::u16string out;
  if (!bytes) return out;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool Contains(std::u16string_view text, std::u16string_view part) { return text.find(part) != std::u16string_view::npos; }

std::u16string Lower(std::u16string_view text) { return qv::text::ToLower(text); }
std::u16string Upper(std::u16string_view text) { return qv::text::ToUpper(text); }

bool ContainsNoCase(std::u16string_view text, std::u16string_view part) { return Contains(Upper(text), Upper(part)); }

int LeadingNumber(std::u16string_view text) {
  long long value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    value = std::min<long long>(value * 10 + (c - u'0'), INT_MAX);
  }
  return static_cast<int>(value);
}

}  // namespace qv::device
