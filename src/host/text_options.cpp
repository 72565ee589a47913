#include "host/text_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "host/print_job.h"

namespace qv::host {
namespace {

[[noreturn]] void Bad(std::string_view name, std::string_view value, const std::string& why) {
  throw JobError(2, "option " + std::string(name) + "=\"" + std::string(value) + "\": " + why);
}

// A decimal number within [low, high]; "inf", "nan" and hexadecimal forms are not numbers here.
double Number(std::string_view name, std::string_view value, double low, double high) {
  const std::string text(value);
  const bool plain = !text.empty() && text.find_first_not_of("0123456789.+-") == std::string::npos;
  char* end = nullptr;
  errno = 0;
  const double number = plain ? std::strtod(text.c_str(), &end) : 0;
  if (!plain || end == nullptr || *end != 0 || errno != 0 || !std::isfinite(number) || number < low || number > high) {
    char range[64];
    std::snprintf(range, sizeof range, "must be a number from %g to %g", low, high);
    Bad(name, value, range);
  }
  return number;
}

bool Boolean(std::string_view name, std::string_view value) {
  if (value == "true" || value == "yes" || value == "on" || value.empty()) return true;
  if (value == "false" || value == "no" || value == "off") return false;
  Bad(name, value, "must be true or false");
}

}  // namespace

bool ApplyTextOption(TextOptions& options, std::string_view name, std::string_view value) {
  // Margins up to 100 inches: no sheet a printer takes is larger.
  constexpr double kMaxMargin = 7200;
  if (name == "cpi") {
    options.cpi = Number(name, value, 1, 100);
  } else if (name == "lpi") {
    options.lpi = Number(name, value, 1, 100);
  } else if (name == "columns") {
    const double columns = Number(name, value, 1, 16);
    if (columns != std::floor(columns)) Bad(name, value, "must be a whole number from 1 to 16");
    options.columns = static_cast<int>(columns);
  } else if (name == "page-left") {
    options.pageLeft = Number(name, value, 0, kMaxMargin);
  } else if (name == "page-right") {
    options.pageRight = Number(name, value, 0, kMaxMargin);
  } else if (name == "page-top") {
    options.pageTop = Number(name, value, 0, kMaxMargin);
  } else if (name == "page-bottom") {
    options.pageBottom = Number(name, value, 0, kMaxMargin);
  } else if (name == "prettyprint") {
    options.prettyPrint = Boolean(name, value);
  } else if (name == "wrap") {
    options.wrap = Boolean(name, value);
  } else {
    return false;
  }
  return true;
}

}  // namespace qv::host
