// The order in which the host, standing in for the driver's print processor, puts pages on
// sheet sides when it arranges them itself: folded booklets and the two passes of manual
// duplex. Pure functions of the page counts, so they test without a machine.
#pragma once

#include <vector>

namespace qv::host {

// Sheets of a saddle-stitched booklet of `pages` pages: four pages to a sheet.
int BookletSheets(int pages);

// One side of a booklet sheet as the reader sees the sheet opened flat: the page on its left
// half and on its right half. Numbers above the document's page count are the blank pages that
// fill the last sheet.
struct BookletSide {
  int left = 0;
  int right = 0;
  bool operator==(const BookletSide&) const = default;
};

// The sides in printing order: front and back of the outer sheet, then of the next sheet in.
// rightToLeft: a booklet bound on the right (read from right to left), whose halves change
// places.
std::vector<BookletSide> BookletSides(int pages, bool rightToLeft);

// The two passes of manual duplex over `sides` sheet sides numbered from 1 in document order
// (odd: the front of a sheet, even: its back). The first pass prints the fronts in order. The
// second prints the backs, from the last sheet to the first when backsFromLast is set (the
// stack of fronts leaves the printer face down with the last sheet on top and is fed again as
// it lies), else from the first. An odd count gets a blank back for its last sheet (side number
// sides + 1), so both passes hold as many sheets.
struct DuplexPasses {
  std::vector<int> fronts;
  std::vector<int> backs;
};
DuplexPasses ManualDuplexPasses(int sides, bool backsFromLast);

}  // namespace qv::host
