#include "platform/security/sid_text.h"

#include <cstring>
#include <optional>

#include "platform/security/sid.h"

namespace qv::security {
namespace {

// A decimal or "0x" hexadecimal number no larger than limit.
std::optional<std::uint64_t> ParseNumber(std::u16string_view text, std::uint64_t limit) {
  unsigned base = 10;
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char16_t c : text) {
    unsigned digit;
    if (c >= u'0' && c <= u'9') digit = static_cast<unsigned>(c - u'0');
    else if (base == 16 && c >= u'a' && c <= u'f') digit = static_cast<unsigned>(c - u'a' + 10);
    else if (base == 16 && c >= u'A' && c <= u'F') digit = static_cast<unsigned>(c - u'A' + 10);
    else return std::nullopt;
    value = value * base + digit;
    if (value > limit) return std::nullopt;
  }
  return value;
}

}  // namespace

bool ParseSidText(std::u16string_view text, std::vector<BYTE>* sid) {
  if (text.size() < 2 || (text[0] != u'S' && text[0] != u's') || text[1] != u'-') return false;
  text.remove_prefix(2);
  std::vector<std::u16string_view> parts;
  while (true) {
    std::size_t dash = text.find(u'-');
    parts.push_back(text.substr(0, dash));
    if (dash == std::u16string_view::npos) break;
    text.remove_prefix(dash + 1);
  }
  // Revision, authority, then the sub-authorities.
  if (parts.size() < 2 || parts.size() - 2 > SID_MAX_SUB_AUTHORITIES) return false;
  auto revision = ParseNumber(parts[0], 0xFF);
  auto authority = ParseNumber(parts[1], 0xFFFFFFFFFFFFull);
  if (!revision || *revision != SID_REVISION || !authority) return false;
  const std::size_t count = parts.size() - 2;
  sid->assign(8 + 4 * count, 0);
  (*sid)[0] = SID_REVISION;
  (*sid)[1] = static_cast<BYTE>(count);
  for (int i = 0; i < 6; ++i) (*sid)[2 + i] = static_cast<BYTE>(*authority >> (8 * (5 - i)));
  for (std::size_t i = 0; i < count; ++i) {
    auto sub = ParseNumber(parts[2 + i], 0xFFFFFFFFu);
    if (!sub) return false;
    const DWORD value = static_cast<DWORD>(*sub);
    std::memcpy(sid->data() + 8 + 4 * i, &value, 4);
  }
  return true;
}

std::u16string SidText(const void* sidBytes) {
  const auto* sid = static_cast<const SID*>(sidBytes);
  std::uint64_t authority = 0;
  for (int i = 0; i < 6; ++i) authority = authority << 8 | sid->IdentifierAuthority.Value[i];
  std::string text = "S-" + std::to_string(sid->Revision) + "-";
  if (authority >> 32) {
    char hex[20];
    std::snprintf(hex, sizeof hex, "0x%012llX", static_cast<unsigned long long>(authority));
    text += hex;
  } else {
    text += std::to_string(authority);
  }
  const BYTE* subs = static_cast<const BYTE*>(sidBytes) + 8;
  for (BYTE i = 0; i < sid->SubAuthorityCount; ++i) {
    DWORD value;
    std::memcpy(&value, subs + 4 * i, 4);
    text += "-" + std::to_string(value);
  }
  return std::u16string(text.begin(), text.end());
}

}  // namespace qv::security
