#include "support/pjl_checker.h"

#include <cctype>
#include <string>

namespace qv::testing {
namespace {

constexpr std::string_view kUel = "\x1b%-12345X";

std::string Shown(std::string_view line) {
  std::string out;
  for (const char c : line) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

bool IsNameChar(char c) { return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'; }
bool IsTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == '+' || c == ':';
}

// A quoted value at `at`: '"', then no '"' and no control byte, then '"'. Moves `at` past it.
bool QuotedValue(std::string_view s, size_t& at) {
  if (at >= s.size() || s[at] != '"') return false;
  for (size_t i = at + 1; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (s[i] == '"') {
      at = i + 1;
      return true;
    }
    if (b < 0x20 || b == 0x7F) return false;
  }
  return false;
}

bool TokenValue(std::string_view s, size_t& at) {
  const size_t start = at;
  while (at < s.size() && IsTokenChar(s[at])) ++at;
  return at > start;
}

// "NAME=value" or "NAME = value" with a quoted or a token value, to the end of the text.
bool Assignment(std::string_view s) {
  size_t at = 0;
  while (at < s.size() && IsNameChar(s[at])) ++at;
  if (at == 0) return false;
  if (s.substr(at, 3) == " = ") at += 3;
  else if (at < s.size() && s[at] == '=') at += 1;
  else return false;
  if (at < s.size() && s[at] == '"') return QuotedValue(s, at) && at == s.size();
  return TokenValue(s, at) && at == s.size();
}

bool NoControls(std::string_view s) {
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

// The arguments of a command, without the line end. Empty string: accepted.
std::string CheckCommand(std::string_view body, bool crlf) {
  if (body == "@PJL") return "";
  if (body.substr(0, 5) != "@PJL ") return "not a PJL line";
  const std::string_view rest = body.substr(5);
  const size_t space = rest.find(' ');
  const std::string_view command = rest.substr(0, space);
  const std::string_view args = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  if (crlf && command != "USAGE") return "CR LF ending on a line other than USAGE";
  if (!NoControls(args)) return "control character in the line";
  if (command == "SET" || command == "DEFAULT") return Assignment(args) ? "" : "malformed assignment";
  if (command == "JOB" || command == "EOJ") {
    if (args.empty()) return "";
    return Assignment(args) && args.substr(0, 5) == "NAME=" ? "" : "malformed JOB/EOJ";
  }
  if (command == "COMMENT") {
    size_t quotes = 0;
    for (const char c : args) quotes += c == '"';
    return quotes % 2 == 0 ? "" : "unbalanced quotes in COMMENT";
  }
  if (command == "DMINFO") {
    size_t at = 9;
    if (args.substr(0, 9) != "ASCIIHEX=" || !QuotedValue(args, at) || at != args.size()) return "malformed DMINFO";
    for (size_t i = 10; i + 1 < args.size(); ++i) {
      if (!std::isxdigit(static_cast<unsigned char>(args[i]))) return "DMINFO value is not hexadecimal";
    }
    return "";
  }
  if (command == "USAGE") {
    if (args.substr(0, 2) != "= ") return "malformed USAGE";
    for (const char c : args.substr(2)) {
      if (!(IsTokenChar(c) || c == ',')) return "malformed USAGE field";
    }
    return "";
  }
  if (command == "MEDIAWIDTHSENSOR=ON" || command == "MEDIAWIDTHSENSOR=OFF") return args.empty() ? "" : "trailing text";
  if (command == "ENTER") return args.substr(0, 9) == "LANGUAGE=" && Assignment(args) ? "" : "malformed ENTER";
  return "unknown PJL command";
}

// Checks lines from `at`; stops (passing) at the PostScript when `untilPostScript`.
::testing::AssertionResult CheckLines(std::string_view text, size_t at, bool untilPostScript) {
  while (at < text.size()) {
    if (untilPostScript && text.substr(at, 2) == "%!") return ::testing::AssertionSuccess();
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      return ::testing::AssertionFailure() << "PJL line without LF: \"" << Shown(text.substr(at)) << "\"";
    }
    std::string_view body = text.substr(at, end - at);
    const bool crlf = !body.empty() && body.back() == '\r';
    if (crlf) body.remove_suffix(1);
    const std::string problem = CheckCommand(body, crlf);
    if (!problem.empty()) {
      return ::testing::AssertionFailure() << problem << ": \"" << Shown(text.substr(at, end + 1 - at)) << "\"";
    }
    at = end + 1;
    if (untilPostScript && body.substr(0, 20) == "@PJL ENTER LANGUAGE=") return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult IsStrictPjlJob(std::string_view job) {
  if (job.substr(0, kUel.size()) != kUel) {
    return ::testing::AssertionFailure() << "the job does not start with the UEL: \"" << Shown(job.substr(0, 40)) << "\"";
  }
  return CheckLines(job, kUel.size(), true);
}

::testing::AssertionResult AreStrictPjlLines(std::string_view lines) { return CheckLines(lines, 0, false); }

}  // namespace qv::testing
