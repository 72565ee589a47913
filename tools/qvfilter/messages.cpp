#include "messages.h"

#include <cstdio>

namespace qv::filter {

std::string MessageLine(std::string_view level, std::string_view message) {
  std::string line(level);
  line += ": ";
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r') {
      line += ' ';
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
  line += '\n';
  return line;
}

}  // namespace qv::filter
