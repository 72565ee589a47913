// The options a plain text is printed with, named as CUPS's text filter names them: cpi, lpi,
// columns, page-left, page-right, page-top, page-bottom, prettyprint and wrap. They are not
// features of the PPD, so the tools look for them before they take an option as a PPD choice.
#pragma once

#include <optional>
#include <string_view>

namespace qv::host {

struct TextOptions {
  std::optional<double> cpi;  // characters per inch; unset: 12 (Courier 10 pt)
  std::optional<double> lpi;  // lines per inch; unset: 6 (12 pt apart)
  int columns = 1;            // text columns on a page
  // Margins in points from the sheet's edges; unset: the edge of the printer's imageable area.
  std::optional<double> pageLeft, pageRight, pageTop, pageBottom;
  bool prettyPrint = false;  // a header line on every page: date, title and "Page N of M"
  bool wrap = true;          // a line longer than the page wraps; false: the rest is cut off
};

// Sets the text option `name` from its text value. Answers false when `name` is not a text
// option (the caller then reads it as something else). Throws JobError(2), naming the option
// and its value, for a value out of range or not of the option's kind.
bool ApplyTextOption(TextOptions& options, std::string_view name, std::string_view value);

}  // namespace qv::host
