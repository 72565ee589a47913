// Plain text laid out by the host as DSC PostScript: the geometry of the sheet, the layout a text
// gets on it, and the layout itself.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/text_options.h"

namespace qv::host {

// The sheet a text is laid out on, in points, with its imageable area (left, bottom, right, top
// measured from the lower left corner, as a PPD gives them), as the page is seen upright.
struct PaperGeometry {
  double width = 595, length = 842;
  double left = 0, bottom = 0, right = 595, top = 842;
};

// The layout of plain text: by default Courier 10 pt, 12 pt apart, on the imageable area; the
// text options change the cell, the line distance, the margins and the text columns.
struct TextLayout {
  int columns = 0;        // characters on a line (of one text column)
  int linesPerPage = 0;   // lines of text in a text column, the header left out
  double x = 0;           // the left end of every line of the first text column
  double firstBaseline = 0;
  double lineHeight = 12;
  double cellWidth = 6;   // the advance of one character (two for a wide one)
  double fontWidth = 10, fontHeight = 10;  // Courier's size across and up (cellWidth / 0.6 across)
  int textColumns = 1;
  double columnStep = 0;  // from the left end of one text column to the next
  bool header = false;    // prettyprint: a header line at headerBaseline
  double headerBaseline = 0;
  int headerCells = 0;    // characters the header line holds (the whole width)
  bool wrap = true;
};

// The layout on the paper. Throws JobError(2) when the margins leave no room for a character
// or a line.
TextLayout TextLayoutFor(const PaperGeometry& paper, const TextOptions& options = {});

// Lays UTF-8 text out as DSC PostScript: tabs stop every 8 columns, a form feed ends the page,
// long lines wrap (or are cut with wrap=false). Latin-1 characters print through a re-encoded
// Courier; when the text needs nothing else the output is that alone. Other characters print
// with the installed fonts (TextFonts), each in its cell (two for wide ones), the fonts embedded
// as subsets; a character no installed font has prints as a box and is named in `warnings`.
// Controls and bytes that are not valid UTF-8 print as "?". The input is looked through first
// and, when it may hold characters beyond Latin-1 or asks for prettyprint, read once more to
// count pages and gather characters before the output, so it must be seekable. Refusals of a
// text laid out in one pass come after its output, which the caller then drops. Answers the
// number of pages.
// Throws JobError(2) for binary input (a NUL byte, or mostly control characters in the first
// block) and for a text with nothing to print (empty, only a byte order mark, only blanks and
// line or page ends).
int LayOutText(std::istream& in, std::ostream& out, const PaperGeometry& paper, std::string_view title,
               const TextOptions& options = {}, std::vector<std::string>* warnings = nullptr);

}  // namespace qv::host
