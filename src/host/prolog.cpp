#include "host/prolog.h"

#include <cstdio>

#include "devmode/value_tables.h"

namespace qv::host {

namespace {

// Written from the language's semantics. The names the plug-in's fragments use:
// - basics: d (def), bd (bind def), ld (load def), ! (pop), $ (roll), T and F (true, false);
// - N-up: nupv (six numbers), pgx_nup and pgy_nup (the cell), definenup (takes the six numbers
//   at the start of each sheet and makes nupshowpage the page-end procedure LH), nupshowpage,
//   framenup (frame each cell), sepnup (separator marks), mysetup (the page's default matrix);
// - text: S xS yS zS (show, xshow, yshow, xyshow), sB xsB ysB (shows made bold by repeating the
//   string sBdx apart), -M (rmoveto), : and ; (gsave, grestore), mF (a font under a name),
//   mFS (a font made with a matrix into Pscript_Windows_Font), rootfont (the font last chosen)
//   and Pscript_Windows_Font, which stays on the dictionary stack below QVHostDict.
constexpr std::string_view kProlog = R"PS(%%BeginResource: procset QVHostProcs 1.0 0
/QVHostDict 200 dict def
/Pscript_Windows_Font 64 dict def
Pscript_Windows_Font begin QVHostDict begin
/d {def} bind def
/bd {bind def} bind def
/ld {load def} bd
/! {pop} bd
/$ {roll} bd
/T true d /F false d
/QVrealshowpage systemdict /showpage get d
/mysetup [1 0 0 1 0 0] d
/nupv 6 array d
/pgx_nup 0 d /pgy_nup 0 d
/framenup F d
/sepnup 0 d
/LH {QVrealshowpage} d
/nupshowpage {
  /pgx_nup pgx_nup 1 add store
  pgx_nup nupv 0 get ge {/pgx_nup 0 store /pgy_nup pgy_nup 1 add store} if
  pgy_nup nupv 1 get ge {QVrealshowpage /pgy_nup 0 store /QVsheetopen F store} if
} bd
/QVsheetopen F d
/definenup {/LH/nupshowpage ld nupv astore !/pgx_nup 0 store/pgy_nup 0 store} bd
% The cell of the current page: translate and scale the page's space into it, frame it.
/QVcell {
  nupv aload pop                    % cols rows sw sl pw pl
  /QVpl exch d /QVpw exch d /QVsl exch d /QVsw exch d /QVrows exch d /QVcols exch d
  /QVcw QVsw QVcols div d /QVch QVsl QVrows div d
  /QVscale QVcw QVpw div QVch QVpl div 2 copy gt {exch} if pop d
  pgx_nup QVcw mul QVcw QVpw QVscale mul sub 2 div add
  QVsl pgy_nup 1 add QVch mul sub QVch QVpl QVscale mul sub 2 div add translate
  QVscale dup scale
  framenup {gsave 0 setgray 0.5 QVscale div setlinewidth 0 0 QVpw QVpl rectstroke grestore} if
} bd
% A quarter turn: the sheet is then laid out as a landscape sheet.
/QVturnsheet {90 rotate 0 currentpagedevice /PageSize get 0 get neg translate} bd
% The other quarter turn, for the back of a booklet sheet that turns over its long edge.
/QVturnback {-90 rotate currentpagedevice /PageSize get 1 get neg 0 translate} bd
% One half of a booklet sheet: the page placed in the cell at column and row.
/QVhalf {/pgy_nup exch store /pgx_nup exch store QVcell} bd
/QVpagebegin {gsave} bd
/QVplace {QVnup {QVturn {QVturnsheet} if QVcell} if} bd
/QVpageend {grestore QVnup {LH} {QVrealshowpage} ifelse} bd
/QVnup F d /QVturn F d
% Text of the watermark and of the host's own drawing.
/S {show} bd /xS {xshow} bd /yS {yshow} bd /zS {xyshow} bd
/sBdx 0.6 d
/-M {rmoveto} bd
/: {gsave} bd /; {grestore} bd
/sB {1 copy 2 copy : sBdx 0 -M S ; : 0 sBdx -M S ; : sBdx sBdx -M S ; S} bd
/xsB {2 copy 2 copy 2 copy : sBdx 0 -M xS ; : 0 sBdx -M xS ; : sBdx sBdx -M xS ; xS} bd
/ysB {2 copy 2 copy 2 copy : sBdx 0 -M yS ; : 0 sBdx -M yS ; : sBdx sBdx -M yS ; yS} bd
/rootfont /Courier findfont d
/qvshear 0 d
/mF {findfont /QVmFfont exch d ! ! ! exch ! QVmFfont d} bd
/mFS {makefont Pscript_Windows_Font 3 1 $ put} bd
/QVfontsel {findfont dup /rootfont exch store exch scalefont setfont} bd
% A feature request of the plug-in's fragments: "featurebegin{ ... }featurecleanup" runs the
% request and goes on whatever it does, with the operand and dictionary stacks as before.
/QVfeaturedicts 0 d
/featurebegin {countdictstack QVHostDict exch /QVfeaturedicts exch put} bd
/featurecleanup {
  mark exch stopped pop cleartomark
  countdictstack QVfeaturedicts sub dup 0 gt {{end} repeat} {pop} ifelse
} bd
end end
% A document's own showpage only marks the page as shown: the host ends each page itself.
userdict /showpage {} put
%%EndResource
)PS";

}  // namespace

std::string_view HostProlog() { return kProlog; }

int PagesPerSheetOf(unsigned code) { return ::NupPlacementPages(code); }

NupLayout LayoutFor(int pagesPerSheet, bool landscape) {
  NupLayout layout;
  layout.pagesPerSheet = pagesPerSheet;
  const bool rotating = pagesPerSheet == 2 || pagesPerSheet == 6;
  layout.rotated = rotating != landscape;
  // The frame is landscape when the portrait sheet is turned: more columns than rows.
  const bool wide = layout.rotated;
  switch (pagesPerSheet) {
    case 2: layout.columns = wide ? 2 : 1, layout.rows = wide ? 1 : 2; break;
    case 4: layout.columns = 2, layout.rows = 2; break;
    case 6: layout.columns = wide ? 3 : 2, layout.rows = wide ? 2 : 3; break;
    case 9: layout.columns = 3, layout.rows = 3; break;
    case 16: layout.columns = 4, layout.rows = 4; break;
    default: layout.pagesPerSheet = 1, layout.columns = 1, layout.rows = 1; break;
  }
  layout.placed = layout.pagesPerSheet != 1 || layout.rotated;
  return layout;
}

std::string SheetStart(const NupLayout& layout, double sheetWidth, double sheetLength, double pageWidth,
                       double pageLength) {
  // A turned sheet is laid out across its length; the pages stay upright on it.
  const double w = layout.rotated ? sheetLength : sheetWidth;
  const double l = layout.rotated ? sheetWidth : sheetLength;
  char text[160];
  std::snprintf(text, sizeof text, "%d %d %g %g %g %g definenup\n", layout.columns, layout.rows, w, l, pageWidth,
                pageLength);
  return text;
}

}  // namespace qv::host
