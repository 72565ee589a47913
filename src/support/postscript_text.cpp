#include "support/postscript_text.h"

#include <cstdio>

namespace qv::support {

std::string PostScriptStringBody(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", b);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// The length of the well-formed UTF-8 character at the start of `bytes` (shortest form, no
// surrogate, at most U+10FFFF), or 0.
size_t Utf8CharacterLength(std::string_view bytes, char32_t& code) {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  size_t length = 0;
  if (b0 < 0x80) length = 1, code = b0;
  else if (b0 >= 0xC2 && b0 <= 0xDF) length = 2, code = b0 & 0x1F;
  else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, code = b0 & 0x0F;
  else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, code = b0 & 0x07;
  else return 0;
  if (bytes.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  const bool shortest = length < 3 || (length == 3 ? code >= 0x800 : code >= 0x10000);
  if (!shortest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::string DscLineText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t code = 0;
    const size_t length = Utf8CharacterLength(bytes, code);
    if (length == 0) {
      out += '?';
      bytes.remove_prefix(1);
      continue;
    }
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    if (!control) out.append(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  return out;
}

}  // namespace qv::support
