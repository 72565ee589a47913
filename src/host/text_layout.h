// Plain text laid out by the host as DSC PostScript: the geometry of the sheet, the layout a text
// gets on it, and the layout itself.
#pragma once

#include <istream>
#include <ostream>
#include <string_view>

namespace qv::host {

// The sheet a text is laid out on, in points, with its imageable area (left, bottom, right, top
// measured from the lower left corner, as a PPD gives them), as the page is seen upright.
struct PaperGeometry {
  double width = 595, length = 842;
  double left = 0, bottom = 0, right = 595, top = 842;
};

// The layout of plain text: Courier 10 pt, 12 pt apart, on the imageable area.
struct TextLayout {
  int columns = 0;        // characters on a line
  int linesPerPage = 0;
  double x = 0;           // the left end of every line
  double firstBaseline = 0;
  double lineHeight = 12;
};
TextLayout TextLayoutFor(const PaperGeometry& paper);

// Lays UTF-8 text out as DSC PostScript (streamed; a line of any length is wrapped): tabs stop
// every 8 columns, a form feed ends the page, long lines wrap, Latin-1 characters print through
// a re-encoded Courier, every other character and every byte that is not valid UTF-8 prints as
// "?". Answers the number of pages. Throws JobError(2) for binary input (a NUL byte, or mostly
// control characters in the first block) and for empty input.
int LayOutText(std::istream& in, std::ostream& out, const PaperGeometry& paper, std::string_view title);

}  // namespace qv::host
