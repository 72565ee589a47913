#include "golden_mask.h"

#include <regex>
#include <span>
#include <string_view>

namespace qv::testing {
namespace {

// One PJL line whose value varies: the whole line must match, group 1 is kept in front of the
// value and group 2 behind it.
struct MaskRule {
  std::regex line;
  std::string_view placeholder;
};

std::span<const MaskRule> Rules() {
  static const MaskRule kRules[] = {
      {std::regex(R"((@PJL SET JOBATTR="JobAcct4=)[0-9]{14}("))"), "<submitted YYYYMMDDhhmmss>"},
      {std::regex(R"((@PJL SET JOBATTR="JobAcct5=)[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}("))"),
       "<job uuid>"},
      {std::regex(R"((@PJL SET TIMESTAMP=")[0-9]{14}("))"), "<submitted YYYYMMDDhhmmss>"},
      // Accounting with timestamps on a device of PDL type 4 also sends the time of the job.
      {std::regex(R"((@PJL SET TIMESTAMP=")[0-9a-f]{1,8}("))"), "<now, hexadecimal seconds>"},
      {std::regex(R"((@PJL DMINFO ASCIIHEX="0400040101020D10100115)(?:3[0-9]){14}("))"),
       "<submitted as 28 hexadecimal digits>"},
      {std::regex(R"((@PJL COMMENT "Username: [^"]*; App Filename: [^"]*; )[0-9]{1,2}-[0-9]{1,2}-[0-9]{4}("))"),
       "<submitted M-D-YYYY>"},
  };
  return kRules;
}

std::string MaskLine(const std::string& line) {
  if (line.rfind("@PJL ", 0) != 0) return line;
  std::smatch match;
  for (const MaskRule& rule : Rules()) {
    if (std::regex_match(line, match, rule.line)) return match[1].str() + std::string(rule.placeholder) + match[2].str();
  }
  return line;
}

}  // namespace

std::string MaskRunDependentValues(const std::string& job) {
  std::string out;
  out.reserve(job.size());
  size_t start = 0;
  while (start < job.size()) {
    size_t end = job.find('\n', start);
    if (end == std::string::npos) end = job.size();
    out += MaskLine(job.substr(start, end - start));
    if (end < job.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace qv::testing
