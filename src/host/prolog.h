// The host's own PostScript: the procedures that the plug-in's fragments call or redefine, and
// the page placement of N-up printing. Everything lives in the dictionary QVHostDict, which
// the host puts on the dictionary stack around each injected fragment and each piece of its own
// drawing, so a document's own short names (S, F, M, d...) neither break nor are broken by it.
#pragma once

#include <string>
#include <string_view>

namespace qv::host {

// The prolog, to be written once before the document's own prolog.
std::string_view HostProlog();

// Pages per sheet of the private device mode's pagesPerSheet code (2: 2, 3: 4, 4: 6, 5: 9, 6 and
// 7: 16, others 1).
int PagesPerSheetOf(unsigned code);

// The arrangement of pages on a sheet. The sheet is turned a quarter (laid out across its
// length) for 2 and 6 pages per sheet of portrait pages, and for 1, 4, 9 and 16 of landscape
// pages; pages always stay upright in the laid-out frame.
struct NupLayout {
  int pagesPerSheet = 1;
  int columns = 1, rows = 1;
  bool rotated = false;  // the sheet is turned
  bool placed = false;   // pages are placed by the host (N-up or a turned sheet)
};
NupLayout LayoutFor(int pagesPerSheet, bool landscape);

// "cols rows frameWidth frameLength pageWidth pageLength definenup": the sheet's arrangement,
// given at the start of every sheet (sheet and page sizes in points, as printed upright).
std::string SheetStart(const NupLayout& layout, double sheetWidth, double sheetLength, double pageWidth,
                       double pageLength);

}  // namespace qv::host
