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

std::string DscLineText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    if (c != '\r' && c != '\n' && c != '\f') out += c;
  }
  return out;
}

}  // namespace qv::support
