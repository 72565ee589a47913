// The host's prolog run in Ghostscript as a job runs it: the host's pieces inside its
// dictionaries, the document's code outside them. A check that fails calls an undefined name
// that says what went wrong, so Ghostscript reports it.
#include "host/prolog.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ghostscript.h"

namespace qv::host {
namespace {

using qv::testing::RunsInGhostscript;

// Before the prolog: an end-of-page procedure that counts the sheets let out (the prolog's own
// goes in front of it), on A4.
constexpr std::string_view kCountingDevice =
    "/shown 0 def\n"
    "<< /PageSize [595 842] /EndPage {exch pop dup 2 ne {userdict /shown 2 copy get 1 add put} if 2 ne} >> "
    "setpagedevice\n";

std::string Job(std::string_view body) { return std::string(kCountingDevice) + std::string(HostProlog()) + std::string(body); }

std::string Sheets(int n) { return "shown " + std::to_string(n) + " ne {sheets-not-" + std::to_string(n) + "} if\n"; }

// The plug-in's N-up definition when separator pages apply (what it writes at the end of the
// document setup, with the sheet turned a half).
constexpr std::string_view kSeparatorDefinenup =
    "/definenup {sepnup 10 eq {pop pop 1 1 6 -2 roll pop pop 0 1 6 2 roll} if /LH/nupshowpage ld \r\n"
    "nupv astore !/pgx_nup 0 store/pgy_nup 0 store \r\n"
    "180 neg rotate currentpagedevice /PageSize get aload pop pop neg 0 translate \r\n"
    "0 currentpagedevice /PageSize get aload pop exch pop neg translate } bd\r\n";

TEST(HostProlog, SheetStartGivesThePageAndItsCells) {
  const struct {
    int perSheet;
    bool landscape;
    std::string_view bytes;
  } cases[] = {
      {4, false, "0 1 595 842 2 2 QVsheet"},
      {2, false, "0 1 595 842 2 1 QVsheet"},
      {6, false, "0 1 595 842 3 2 QVsheet"},
      {1, true, "0 1 842 595 1 1 QVsheet"},
      {2, true, "0 1 842 595 1 2 QVsheet"},
  };
  for (const auto& c : cases) {
    const double w = c.landscape ? 842 : 595, l = c.landscape ? 595 : 842;
    EXPECT_EQ(SheetStart(LayoutFor(c.perSheet, c.landscape), w, l), c.bytes);
  }
  EXPECT_EQ(InHost("QVpageend"), "/QVHostProcs /ProcSet findresource /enter get exec QVpageend end end\n");
}

// The prolog turns the sheet whichever way the pages come out larger; the columns and rows the
// host gives are those of the frame it expects, so both must agree for every layout and paper.
TEST(HostProlog, TheSheetTurnsAsTheLayoutExpects) {
  std::string body;
  for (const auto& [w, l] : {std::pair{595.0, 842.0}, std::pair{612.0, 792.0}, std::pair{567.0, 850.0}}) {
    body += "<< /PageSize [" + std::to_string(w) + " " + std::to_string(l) + "] >> setpagedevice\n";
    for (const int n : {1, 2, 4, 6, 9, 16}) {
      for (const bool landscape : {false, true}) {
        const NupLayout layout = LayoutFor(n, landscape);
        const double pw = landscape ? l : w, pl = landscape ? w : l;
        const std::string name = std::to_string(n) + (landscape ? "-landscape" : "-portrait");
        body += InHost(SheetStart(layout, pw, pl) + " " + std::to_string(pw) + " " + std::to_string(pl) +
                       " QVturnbetter " + (layout.rotated ? "true" : "false") + " ne {wrong-turn-" + name + "} if");
      }
    }
  }
  EXPECT_TRUE(RunsInGhostscript(Job(""), body));
}

// The separator form rearranges the host's arguments into a sheet of one page; the page-level
// setting leaves them as they are.
TEST(HostProlog, ThePlugInsSeparatorFormOfDefinenupTakesTheHostsArguments) {
  const std::string sheet = SheetStart(LayoutFor(4, false), 595, 842);
  std::string body = InHost("/QVnup T d " + std::string(kSeparatorDefinenup) + " /sepnup 10 def");
  body += InHost(sheet + " nupv aload pop 1 ne exch 1 ne or {not-one-page} if 842 ne exch 595 ne or {not-the-page} if "
                         "1 ne exch 0 ne or {not-zero-margin-and-zoom-one} if");
  body += InHost("QVpagebegin QVplace QVscale 1 ne {not-full-size} if") + "0 0 100 100 rectfill\n" +
          InHost("QVpageend");
  body += Sheets(1);
  body += InHost("/sepnup 12 def " + sheet + " nupv 4 get 2 ne nupv 5 get 2 ne or {not-four-cells} if");
  for (int page = 0; page < 4; ++page) body += InHost("QVpagebegin QVplace") + "showpage\n" + InHost("QVpageend");
  body += Sheets(2);
  EXPECT_TRUE(RunsInGhostscript(Job(""), body));
}

// Only the host lets a sheet out: a document's showpage and copypage, by name or through
// systemdict, let none out.
TEST(HostProlog, OnlyTheHostLetsASheetOut) {
  std::string body = InHost("QVpagebegin QVplace") +
                     "showpage systemdict /showpage get exec systemdict begin showpage copypage end\n" +
                     InHost("QVpageend") + Sheets(1);
  // An end-of-page procedure of the document's goes behind the host's.
  body += "/own 0 def << /EndPage {exch pop dup 2 ne {userdict /own 2 copy get 1 add put} if 2 ne} >> setpagedevice\n";
  body += InHost("QVpagebegin QVplace") + "systemdict /showpage get exec\n" + InHost("QVpageend");
  body += "own 1 ne {own-end-of-page-not-once} if\n";
  EXPECT_TRUE(RunsInGhostscript(Job(""), body));
}

// A document that takes the host's names, or redefines operators in userdict, changes nothing
// for the host and the plug-in's fragments.
TEST(HostProlog, DocumentsCannotTakeTheHostsNames) {
  const std::string document =
      "/QVHostDict 5 def /Pscript_Windows_Font (no dictionary) def /QVHostProcs 0 def /QVenter {} def\n"
      "/d {pop pop} def /bd 0 def /T false def /QVpageend {} def /LH {} def /gsave {} def /grestore {} def\n"
      "/true false def /false true def\n";
  std::string body = document + InHost("/qvx 1 d qvx 1 ne {d-is-not-the-hosts} if T not {T-is-not-true} if");
  body += InHost("/QVfont /Courier findfont [10 0 0 10 0 0] mFS Pscript_Windows_Font /QVfont known not {no-font} if");
  body += InHost("QVpagebegin QVplace") + "showpage\n" + InHost("QVpageend") + Sheets(1);
  EXPECT_TRUE(RunsInGhostscript(Job(""), body));
}

// A document that holds a job printed through the host before: its copy of the prolog is skipped,
// and its pages, sheets and page ends are drawn as part of the page that holds them.
TEST(HostProlog, AJobPrintedAgainDrawsItsPagesIntoOurs) {
  std::string body = InHost("/QVmarker 1 d /QVnup T d " + SheetStart(LayoutFor(4, false), 595, 842));
  body += InHost("QVpagebegin QVplace") + std::string(HostProlog());
  body += InHost("/QVmarker where {pop} {prolog-replaced} ifelse");
  body += InHost(SheetStart(LayoutFor(2, false), 595, 842) + " nupv 4 get 2 ne {sheet-of-the-inner-job} if");
  for (int page = 0; page < 2; ++page) {
    body += InHost("QVpagebegin QVplace QVscale 0.5 ne {placed-again} if") + "showpage\n" + InHost("QVpageend");
  }
  body += InHost("QVrealshowpage QVpageend") + Sheets(0);
  for (int page = 0; page < 3; ++page) body += InHost("QVpagebegin QVplace") + InHost("QVpageend");
  body += Sheets(1);
  EXPECT_TRUE(RunsInGhostscript(Job(""), body));
}

// A document's setpagedevice on a page of its own reaches the device and the plug-in's page
// setup runs again; the next page starts on the device of the job.
TEST(HostProlog, APageOfItsOwnGetsItsPageDeviceAndThePlugInsSetupAgain) {
  std::string body = InHost("/setups 0 d /QVpagesetup {/setups setups 1 add store} bd QVpagesetup");
  body += InHost("QVpagebegin QVplace");
  body += "<< /PageSize [612 792] >> setpagedevice currentpagedevice /PageSize get 0 get 612 ne {not-letter} if\n";
  body += InHost("setups 2 ne {setup-not-again} if QVpageend");
  body += Sheets(1) + "currentpagedevice /PageSize get 0 get 595 ne {not-back-to-a4} if\n";
  EXPECT_TRUE(RunsInGhostscript(Job(""), body));
}

// On a sheet of four, a page's request leaves the sheet as it is and fits the page of the size
// it asks for into the cell.
TEST(HostProlog, APlacedPageNeverChangesTheSheet) {
  std::string body = InHost("/QVnup T d /QVpagesetup {not-for-placed-pages} bd " +
                            SheetStart(LayoutFor(4, false), 595, 842));
  body += InHost("QVpagebegin QVplace QVscale 0.5 sub abs 0.001 gt {not-half} if");
  body += "5 5 translate << /PageSize [842 595] /Duplex true >> setpagedevice\n";
  body += "currentpagedevice /PageSize get 0 get 595 ne {sheet-changed} if\n";
  body += "currentpagedevice dup /Duplex known {/Duplex get {duplex-reached-the-device} if} {pop} ifelse\n";
  // The page across, at the scale of its width, centred in the upper left cell.
  body += InHost("QVscale 297.5 842 div sub abs 0.001 gt {not-refitted} if "
                 "0 0 transform QVcellbase itransform 526.386 sub abs 0.01 gt exch abs 0.01 gt or {not-in-the-cell} if "
                 "QVpageend");
  body += Sheets(0);
  for (int page = 0; page < 3; ++page) body += InHost("QVpagebegin QVplace") + InHost("QVpageend");
  body += Sheets(1);
  EXPECT_TRUE(RunsInGhostscript(Job(""), body));
}

}  // namespace
}  // namespace qv::host
