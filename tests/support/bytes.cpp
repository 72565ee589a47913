#include "support/bytes.h"

#include <cstdio>

namespace qv::testing {

std::string Escape(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        }
    }
  }
  return out;
}

::testing::AssertionResult BytesEqual(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  std::size_t from = at > 24 ? at - 24 : 0;
  return ::testing::AssertionFailure() << "bytes differ at offset " << at << " (expected " << expected.size()
                                       << " bytes, got " << actual.size() << ")\n  expected: \""
                                       << Escape(expected.substr(from, 80)) << "\"\n  actual:   \""
                                       << Escape(actual.substr(from < actual.size() ? from : actual.size(), 80))
                                       << "\"";
}

}  // namespace qv::testing
