// The host's own PostScript: the procedures that the plug-in's fragments call or redefine, the
// page placement of N-up printing and the rules for a document's own showpage and
// setpagedevice. Everything lives in the host's dictionary, which the job reaches through a
// ProcSet resource (kEnterHost), never through a name that a document could define; the host
// puts it on the dictionary stack around each injected fragment and each piece of its own
// drawing, so a document's own short names (S, F, M, d...) neither break nor are broken by it.
#pragma once

#include <string>
#include <string_view>

namespace qv::host {

// The prolog, to be written once before the document's own prolog.
std::string_view HostProlog();

// Puts the host's font dictionary and the host's dictionary on the dictionary stack (the host's
// on top); "end end" takes them off.
inline constexpr std::string_view kEnterHost = "/QVHostProcs /ProcSet findresource /enter get exec";
inline constexpr std::string_view kLeaveHost = "end end\n";

// Host PostScript run inside the host's dictionaries, as one line.
std::string InHost(std::string_view code);

// Pages per sheet of the private device mode's pagesPerSheet code (2: 2, 3: 4, 4: 6, 5: 9, 6 and
// 7: 16, others 1).
int PagesPerSheetOf(unsigned code);

// The arrangement of pages on a sheet. The sheet is laid out turned a quarter (across its
// length) for 2 and 6 pages per sheet of portrait pages, and for 1, 4, 9 and 16 of landscape
// pages; pages always stay upright in the laid-out frame. The prolog turns the sheet by the
// same rule (whichever way the pages fit larger), so columns and rows are those of that frame.
struct NupLayout {
  int pagesPerSheet = 1;
  int columns = 1, rows = 1;
  bool rotated = false;  // the sheet is turned
  bool placed = false;   // pages are placed by the host (N-up or a turned sheet)
};
NupLayout LayoutFor(int pagesPerSheet, bool landscape);

// "0 1 pageWidth pageLength columns rows QVsheet": the sheet's arrangement, given at the start
// of every sheet (the page's size in points, as printed upright); QVsheet hands the six numbers
// to definenup. The first two are the margin round each page in its cell (points) and its zoom
// beyond the fit; the host always asks 0 and 1, and the plug-in's separator form of definenup,
// which makes a sheet of one page, keeps them as they are.
std::string SheetStart(const NupLayout& layout, double pageWidth, double pageLength);

}  // namespace qv::host
