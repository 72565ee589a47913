#include "host/prolog.h"

#include <cstdio>

#include "devmode/value_tables.h"

namespace qv::host {

namespace {

// Written from the language's semantics. The names the plug-in's fragments use:
// - basics: d (def), bd (bind def), ld (load def), ! (pop), $ (roll), T and F (true, false);
// - N-up: nupv (six numbers: margin, zoom, page width and length, columns, rows), pgx_nup and
//   pgy_nup (the cell), definenup (takes the six numbers at the start of each sheet and makes
//   nupshowpage the page-end procedure LH), nupshowpage, framenup (frame each cell), sepnup
//   (separator pages), mysetup (the page's matrix that the plug-in's page turn applies again);
// - text: S xS yS zS (show, xshow, yshow, xyshow), sB xsB ysB (shows made bold by repeating the
//   string sBdx apart), -M (rmoveto), : and ; (gsave, grestore), mF (a font under a name),
//   mFS (a font made with a matrix into Pscript_Windows_Font), rootfont (the font last chosen)
//   and Pscript_Windows_Font, which stays on the dictionary stack below the host's dictionary.
// A document may define any of these names, or QVHostDict, or redefine an operator in userdict:
// the job reaches the host's dictionary through the resource QVHostProcs, and procedures that
// run from the document's own code (its showpage and setpagedevice, the end-of-page procedure)
// hold the dictionaries and operators themselves (bound, "//"), so they look up no name of the
// document's.
constexpr std::string_view kProlog = R"PS(%%BeginResource: procset QVHostProcs 1.0 0
/QVHostProcs /ProcSet resourcestatus {
  pop pop 1024 string
  {dup currentfile exch readline {(%%EndResource) eq {exit} if} {pop exit} ifelse} loop
  pop
} if
200 dict begin
/QVHostDict currentdict def
/Pscript_Windows_Font 64 dict def
/d {def} bind def
/bd {bind def} bind def
/ld {load def} bd
/! {pop} bd
/$ {roll} bd
/T true d /F false d
/QVenter {//Pscript_Windows_Font begin //QVHostDict begin} bd
% Only the host lets a sheet out. The device's end-of-page procedure answers false to any other
% showpage or copypage (a document's own, through systemdict too), which then neither transmits
% nor erases the page; it hands the host's own, and the device's deactivation, to the procedure
% it replaced.
/QVshowing F d
/QVshowpageop systemdict /showpage get d
/QVrealshowpage {
  //QVHostDict /QVdepth get 0 eq {
    //QVHostDict /QVshowing //true put //QVHostDict /QVshowpageop get exec //QVHostDict /QVshowing //false put
  } if
} bd
/QVpriorendpage currentpagedevice /EndPage get d
/QVendpage {
  dup 2 eq //QVHostDict /QVshowing get or {//QVHostDict /QVpriorendpage get exec} {pop pop //false} ifelse
} bd
/QVrealsetpagedevice systemdict /setpagedevice get d
% A request to the page device; an end-of-page procedure in it goes behind the host's.
/QVrequest {
  dup /EndPage known {
    dup length dict copy
    dup /EndPage get //QVHostDict exch /QVpriorendpage exch put
    dup /EndPage undef
  } if
  //QVHostDict /QVrealsetpagedevice get exec
} bd
% The state of the page being drawn: on a page (QVinpage), placed in a cell of a sheet the host
% arranges (QVplacedpage), on a sheet turned a quarter (QVturned); QVpagesetup is what the
% plug-in wrote at the end of the page's setup.
/QVinpage F d /QVplacedpage F d /QVturned F d
/QVpagesetup {} d
% Pages begun and not ended: more than one when the document holds a job printed through the
% host before (its copy of this prolog is skipped, and its pages are drawn as part of ours).
/QVdepth 0 d
% A document's own setpagedevice. Between pages it goes to the device. On a page of its own it
% goes to the device too (which erases the page and resets the graphics state, as it does in the
% document alone), and the plug-in's page setup is made again on the new page. On a page placed
% on a sheet it never reaches the device, which would erase the pages already placed and
% change the sheet: the page's cell is erased and its graphics state reset there, and a page
% size it asks for fits the page into the cell again.
/QVdocrequest {
  //QVHostDict /QVinpage get {
    //QVHostDict /QVplacedpage get {
      //QVenter exec QVrefit end end
    } {
      //QVrequest exec //QVenter exec QVpagesetup end end
    } ifelse
  } {
    //QVrequest exec
  } ifelse
} bd
/mysetup [1 0 0 1 0 0] d
/nupv 6 array d
/pgx_nup 0 d /pgy_nup 0 d
/framenup F d
/sepnup 0 d
/LH {QVrealshowpage} bd
/nupshowpage {
  /pgx_nup pgx_nup 1 add store
  pgx_nup nupv 4 get ge {/pgx_nup 0 store /pgy_nup pgy_nup 1 add store} if
  pgy_nup nupv 5 get ge {QVrealshowpage /pgy_nup 0 store} if
} bd
/definenup {/LH/nupshowpage ld nupv astore !/pgx_nup 0 store/pgy_nup 0 store} bd
/QVsheet {QVdepth 0 eq {definenup} {6 {pop} repeat} ifelse} bd
/QVsheetsize {currentpagedevice /PageSize get dup 0 get exch 1 get} bd
% The scale of a page (pw pl) in a cell of a frame (fw fl) cut into nupv's columns and rows: it
% fits the cell less the margin round it, times the zoom.
/QVfitscale {
  nupv 5 get div nupv 0 get 2 mul sub 3 -1 roll div 3 1 roll
  nupv 4 get div nupv 0 get 2 mul sub exch div
  2 copy gt {exch} if pop nupv 1 get mul
} bd
% Whether a page (pw pl) comes out larger on the sheet turned a quarter.
/QVturnbetter {2 copy QVsheetsize QVfitscale 3 1 roll QVsheetsize exch QVfitscale lt} bd
% The page (pw pl) scaled into its cell and centred there, from the current matrix.
/QVfit {
  /QVpl exch d /QVpw exch d
  QVsheetsize QVturned {exch} if /QVfl exch d /QVfw exch d
  /QVcw QVfw nupv 4 get div d /QVch QVfl nupv 5 get div d
  /QVscale QVpw QVpl QVfw QVfl QVfitscale d
  pgx_nup QVcw mul QVcw QVpw QVscale mul sub 2 div add
  QVfl pgy_nup 1 add QVch mul sub QVch QVpl QVscale mul sub 2 div add translate
  QVscale dup scale
} bd
/QVcell {/QVplacedpage T d /QVcellbase matrix currentmatrix d QVfit} bd
/QVrefit {
  dup /PageSize known {/PageSize get dup 0 get exch 1 get} {pop QVpw QVpl} ifelse
  initgraphics QVcellbase setmatrix
  gsave 1 setgray pgx_nup QVcw mul QVfl pgy_nup 1 add QVch mul sub QVcw QVch rectfill grestore
  QVfit
} bd
% The frame round a placed page, drawn when the page ends (it may have asked for another size).
/QVframe {
  framenup {
    gsave initgraphics QVcellbase setmatrix QVpw QVpl QVfit
    0 setgray 0.5 QVscale div setlinewidth 0 0 QVpw QVpl rectstroke grestore
  } if
} bd
% A quarter turn: the sheet is then laid out as a landscape sheet.
/QVturnsheet {QVdepth 1 le {90 rotate 0 QVsheetsize pop neg translate /QVturned T d} if} bd
% The other quarter turn, for the back of a booklet sheet that turns over its long edge.
/QVturnback {QVdepth 1 le {-90 rotate QVsheetsize exch pop neg 0 translate /QVturned T d} if} bd
% One half of a booklet sheet: the page placed in the cell at column and row.
/QVhalf {QVdepth 1 le {/pgy_nup exch store /pgx_nup exch store nupv 2 get nupv 3 get QVcell} {pop pop} ifelse} bd
/QVhalfend {QVdepth 1 le {QVframe} if grestore} bd
/QVpagebegin {
  gsave /QVdepth QVdepth 1 add d
  QVdepth 1 eq {/QVinpage T d /QVplacedpage F d /QVturned F d} if
} bd
/QVplace {QVnup QVdepth 1 eq and {nupv 2 get nupv 3 get 2 copy QVturnbetter {QVturnsheet} if QVcell} if} bd
% A page of its own is let out before the graphics state of its start comes back: a page
% device it asked for would otherwise be replaced by the one of its start, erasing the page.
/QVpageend {
  /QVdepth QVdepth 1 sub d
  QVdepth 0 gt {grestore} {
    /QVinpage F d QVplacedpage {QVframe grestore LH} {QVrealshowpage grestore} ifelse
  } ifelse
} bd
/QVsideend {/QVdepth QVdepth 1 sub d QVdepth 0 gt {grestore} {/QVinpage F d grestore QVrealshowpage} ifelse} bd
/QVnup F d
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
/mFS {makefont //Pscript_Windows_Font 3 1 $ put} bd
/QVfontsel {findfont dup /rootfont exch store exch scalefont setfont} bd
% A feature request of the plug-in's fragments: "featurebegin{ ... }featurecleanup" runs the
% request and goes on whatever it does, with the operand and dictionary stacks as before.
/QVfeaturedicts 0 d
/featurebegin {countdictstack //QVHostDict exch /QVfeaturedicts exch put} bd
/featurecleanup {
  mark exch stopped pop cleartomark
  countdictstack QVfeaturedicts sub dup 0 gt {{end} repeat} {pop} ifelse
} bd
/QVHostProcs 1 dict dup /enter /QVenter load put /ProcSet defineresource pop
<< /EndPage /QVendpage load >> QVrealsetpagedevice
% The plug-in's and the printer's own requests go to the device as they are.
/setpagedevice /QVrequest load d
% A document's own showpage only marks the page as shown: the host ends each page itself.
userdict /showpage {} put
userdict /setpagedevice /QVdocrequest load put
end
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

std::string SheetStart(const NupLayout& layout, double pageWidth, double pageLength) {
  char text[160];
  std::snprintf(text, sizeof text, "0 1 %g %g %d %d QVsheet", pageWidth, pageLength, layout.columns, layout.rows);
  return text;
}

std::string InHost(std::string_view code) {
  std::string line(kEnterHost);
  line += ' ';
  line += code;
  line += ' ';
  line += kLeaveHost;
  return line;
}

}  // namespace qv::host
