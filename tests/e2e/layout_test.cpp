// Layouts that the host arranges itself, as the driver's print processor does: booklets (two
// pages to a sheet side, in folding order, blanks filling the last sheet), manual duplex (the
// fronts, then the backs, each pass announced to the plug-in) and copies. The document is made
// by the test: page n is filled with the grey 1 - n/16 and has a black mark at its top left
// corner, so each picture tells which page lies where and which way up.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rendered_job.h"
#include "support/pjl_checker.h"
#include "support/run_tool.h"
#include "support/temp_machine.h"
#include "platform/machine/machine.h"
#include "platform/machine/tool_machine.h"
#include "platform/registry/registry.h"

namespace qv::testing {
namespace {

// A DSC document of `pages` pages told apart by their grey; landscape pages are laid across the
// paper.
std::string NumberedDocument(int pages, bool landscape = false) {
  std::string ps = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n%%BeginProlog\n";
  ps += landscape ? "/pagesize {currentpagedevice /PageSize get aload pop exch} def\n%%EndProlog\n"
                  : "/pagesize {currentpagedevice /PageSize get aload pop} def\n%%EndProlog\n";
  for (int n = 1; n <= pages; ++n) {
    const std::string number = std::to_string(n);
    ps += "%%Page: " + number + " " + number + "\n";
    ps += std::to_string(1.0 - n / 16.0) + " setgray 0 0 pagesize rectfill\n";
    ps += "0 setgray 20 pagesize exch pop 90 sub 60 60 rectfill\nshowpage\n";
  }
  ps += "%%Trailer\n%%EOF\n";
  return ps;
}

// What one rendered sheet side shows: the pages in its upper and lower half (a booklet side)
// or the one page on it (lower 0), and on which edge the pages' top left mark lies.
struct Side {
  int upper;
  int lower;
  bool markLeft;
};

struct LayoutCase {
  const char* name;
  std::vector<std::string> args;
  int pages;
  bool booklet;
  bool watermark;          // red on each half that carries a page, none on a blank half
  std::vector<Side> sides;  // in the order of the rendered pictures
  std::vector<std::string> inStream;
  bool landscape = false;  // the document's pages
};

const std::vector<std::string> kRedWatermark = {"--watermark", "DRAFT", "--watermark-color", "red",
                                                "--set", "wmPattern=8"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The right-hand page of a booklet side lies in the upper half of the upright sheet: the sheet
// is laid across turned a quarter to the left, so the pages' tops point at its left edge.
const LayoutCase kCases[] = {
    {"booklet_6", Join({"--set", "booklet=1"}, kRedWatermark), 6, true, true,
     {{1, 0, true}, {0, 2, true}, {3, 6, true}, {5, 4, true}}, {"QvwatermarkPosition1"}},
    {"booklet_12", Join({"--set", "booklet=1"}, kRedWatermark), 12, true, true,
     {{1, 12, true}, {11, 2, true}, {3, 10, true}, {9, 4, true}, {5, 8, true}, {7, 6, true}},
     {"QvwatermarkPosition2"}},
    {"booklet_6_bound_right", Join({"--set", "booklet=2"}, kRedWatermark), 6, true, true,
     {{0, 1, true}, {2, 0, true}, {6, 3, true}, {4, 5, true}}, {}},
    // Over the long edge the backs are turned the other way, so they stand as the fronts do.
    {"booklet_6_duplex_long", {"--set", "booklet=1", "--duplex", "long"}, 6, true, false,
     {{1, 0, true}, {2, 0, false}, {3, 6, true}, {4, 5, false}}, {"QVturnback"}},
    // Landscape pages lie one above the other, the left-hand page of the spread on top.
    {"booklet_4_landscape", Join({"--set", "booklet=1", "--orientation", "landscape"}, kRedWatermark), 4, true,
     true, {{4, 1, true}, {2, 3, true}}, {"QVWMAngleForLandscape"}, true},
    // The plug-in turns the first pass upside down; the backs come last, from the last sheet,
    // a blank one first for the sheet whose back is empty.
    {"manual_duplex_5", {"--set", "manualDuplex=1"}, 5, false, false,
     {{1, 0, false}, {3, 0, false}, {5, 0, false}, {0, 0, true}, {4, 0, true}, {2, 0, true}},
     {"%%Page: blank 4"}},
    // The watermark is left out here: the plug-in's first-pass watermark is not turned with the
    // sheet (its "initgraphics" follows the turn), so it lands on the other half.
    {"manual_duplex_booklet_6", {"--set", "booklet=1", "--set", "manualDuplex=1"}, 6, true, false,
     {{0, 1, false}, {6, 3, false}, {5, 4, true}, {0, 2, true}}, {}},
};

class Layouts : public ::testing::Test {
 protected:
  Layouts() { qv::machine::ImportPrinterDefinition(*machine_, qv::machine::ParseSamplePrinterDefinition()); }

  // qvprint on the document; the job, its messages and its pictures.
  struct Printed {
    ToolResult run;
    std::string job;
    RenderedJob rendered;
  };
  Printed Print(const std::string& name, const std::vector<std::string>& args, const std::string& document,
                bool render = true) {
    const auto folder = std::filesystem::path(QV_E2E_OUTPUT_DIR) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "document.ps", std::ios::binary) << document;
    std::vector<std::string> command = {QV_QVPRINT, "--machine", machine_.Root().string(), "--printer",
                                        "QV C4550 PS", "--output", (folder / "job.prn").string()};
    command.insert(command.end(), args.begin(), args.end());
    command.push_back((folder / "document.ps").string());
    Printed p;
    p.run = RunTool(folder, command);
    if (p.run.exitCode != 0) return p;
    p.job = ReadAll(folder / "job.prn");
    if (render) p.rendered = Render(p.job, folder);
    return p;
  }

  TempMachine machine_;
};

TEST_F(Layouts, PagesLandOnTheSheetsInFoldingAndPassOrder) {
  for (const LayoutCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Printed p = Print(c.name, c.args, NumberedDocument(c.pages, c.landscape));
    ASSERT_EQ(p.run.exitCode, 0) << p.run.out << p.run.err;
    EXPECT_TRUE(IsStrictPjlJob(p.job));
    for (const std::string& text : c.inStream) EXPECT_NE(p.job.find(text), std::string::npos) << text;
    ASSERT_EQ(p.rendered.exitCode, 0) << p.rendered.output;
    ASSERT_EQ(p.rendered.sheets.size(), c.sides.size());
    for (size_t i = 0; i < c.sides.size(); ++i) {
      SCOPED_TRACE("sheet side " + std::to_string(i + 1));
      const Picture& sheet = p.rendered.sheets[i];
      const Side& want = c.sides[i];
      if (!c.booklet) {
        EXPECT_EQ(PageIn(sheet, 0.3, 0.3, 0.7, 0.7), want.upper);
      } else {
        EXPECT_EQ(PageIn(sheet, 0.3, 0.08, 0.7, 0.42), want.upper) << "upper half";
        EXPECT_EQ(PageIn(sheet, 0.3, 0.58, 0.7, 0.92), want.lower) << "lower half";
      }
      if (want.upper != 0 || want.lower != 0) {
        const int left = sheet.Count(0.0, 0.0, 0.2, 1.0, IsBlack), right = sheet.Count(0.8, 0.0, 1.0, 1.0, IsBlack);
        EXPECT_GT(want.markLeft ? left : right, 10) << "the pages' top left mark is not on the "
                                                    << (want.markLeft ? "left" : "right");
        EXPECT_EQ(want.markLeft ? right : left, 0);
      }
      if (c.watermark) {
        for (const bool upper : {true, false}) {
          const int page = upper ? want.upper : want.lower;
          const int red = sheet.Count(0.05, upper ? 0.02 : 0.52, 0.95, upper ? 0.48 : 0.98, IsRed);
          if (page != 0) EXPECT_GT(red, 40) << (upper ? "upper" : "lower") << " half has no watermark";
          else EXPECT_EQ(red, 0) << (upper ? "upper" : "lower") << " half is blank but has a watermark";
        }
      }
    }
  }
}

// Media that the duplex unit cannot take turn a duplex job into manual duplex: the plug-in says
// so in the job settings record, and the host prints the two passes without asking the device
// for duplex.
TEST_F(Layouts, MediaTheDuplexUnitCannotTakeForceManualDuplex) {
  machine_->SetPrinterData(u"QV C4550 PS", u"", u"QVMediaTypeCountRegKey", REG_DWORD, qv::machine::EncodeDword(1));
  machine_->SetPrinterData(u"QV C4550 PS", u"", u"QVMediaTypeInfoRegKey", REG_BINARY,
                           qv::machine::EncodeDword(2));  // Transparency
  const std::vector<std::string> args = {"--duplex", "long", "--set", "manualDuplexAllowed=1", "--media-type"};
  const Printed p = Print("manual_duplex_media", Join(args, {"Transparency"}), NumberedDocument(4));
  ASSERT_EQ(p.run.exitCode, 0) << p.run.err;
  EXPECT_EQ(p.job.find("/Duplex true"), std::string::npos);
  ASSERT_EQ(p.rendered.exitCode, 0) << p.rendered.output;
  std::vector<int> order;
  for (const Picture& sheet : p.rendered.sheets) order.push_back(PageIn(sheet, 0.3, 0.3, 0.7, 0.7));
  EXPECT_EQ(order, (std::vector<int>{1, 3, 4, 2}));
  // Plain paper goes through the duplex unit.
  const Printed plain = Print("manual_duplex_media_plain", Join(args, {"Plain"}), NumberedDocument(4), false);
  ASSERT_EQ(plain.run.exitCode, 0) << plain.run.err;
  EXPECT_NE(plain.job.find("/Duplex true"), std::string::npos);
  EXPECT_LT(plain.job.find("%%Page: 1 1"), plain.job.find("%%Page: 2 2"));
}

// Before each pass the plug-in hears of it by escape 3882 and asks the dialog component, which
// for qvprint prints the instruction on standard error.
TEST_F(Layouts, ManualDuplexAsksTheDialogBeforeEachPass) {
  std::string offsets = "manualDuplexOffsets=[";
  for (int i = 1; i <= 24; ++i) offsets += std::to_string(i) + (i < 24 ? "," : "]");
  const Printed p =
      Print("manual_duplex_dialog", {"--set", "manualDuplex=1", "--set", offsets}, NumberedDocument(4), false);
  ASSERT_EQ(p.run.exitCode, 0) << p.run.out << p.run.err;
  size_t asked = 0;
  for (size_t at = p.run.err.find("Manual duplex:"); at != std::string::npos; at = p.run.err.find("Manual duplex:", at + 1))
    ++asked;
  EXPECT_EQ(asked, 2u) << p.run.err;
  // Without the offsets the plug-in loads the component but does not ask it.
  const Printed quiet = Print("manual_duplex_quiet", {"--set", "manualDuplex=1"}, NumberedDocument(4), false);
  ASSERT_EQ(quiet.run.exitCode, 0) << quiet.run.err;
  EXPECT_EQ(quiet.run.err.find("Manual duplex:"), std::string::npos);
}

// Collated copies of a raw job: the plug-in keeps the job it sent and sends it again at the end,
// so the printer receives whole copies, each asking the page device for one.
TEST_F(Layouts, CollatedCopiesOfARawJobAreWholeCopiesOfTheJob) {
  const Printed p = Print("copies_collated", {"--copies", "3", "--collate"}, NumberedDocument(2), false);
  ASSERT_EQ(p.run.exitCode, 0) << p.run.err;
  ASSERT_EQ(p.job.size() % 3, 0u);
  const std::string copy = p.job.substr(0, p.job.size() / 3);
  EXPECT_EQ(p.job, copy + copy + copy);
  EXPECT_TRUE(IsStrictPjlJob(copy));
  EXPECT_NE(copy.find("%%BeginNonPPDFeature: NumCopies 1"), std::string::npos);
  const RenderedJob one = Render(copy, std::filesystem::path(QV_E2E_OUTPUT_DIR) / "copies_collated" / "first");
  ASSERT_EQ(one.exitCode, 0) << one.output;
  EXPECT_EQ(one.sheets.size(), 2u);

  // Uncollated copies are the page device's: the job is sent once and asks for them.
  const Printed u = Print("copies_uncollated", {"--copies", "3"}, NumberedDocument(2));
  ASSERT_EQ(u.run.exitCode, 0) << u.run.err;
  EXPECT_EQ(u.job.find("%!PS-Adobe-3.0"), u.job.rfind("%!PS-Adobe-3.0"));
  EXPECT_NE(u.job.find("<< /NumCopies 3 /Collate false >> setpagedevice"), std::string::npos);
  ASSERT_EQ(u.rendered.exitCode, 0) << u.rendered.output;
  std::vector<int> order;
  for (const Picture& sheet : u.rendered.sheets) order.push_back(PageIn(sheet, 0.3, 0.3, 0.7, 0.7));
  EXPECT_EQ(order, (std::vector<int>{1, 1, 1, 2, 2, 2}));
}

// The capture of a job lives in the user's temporary folder, whose name the machine's ANSI code
// page need not be able to spell. Without a usable folder, collated copies are asked of the page
// device instead, and a secure-print job, which must never go out in the clear, fails with the
// reason and leaves no job; so does one whose secure-print library is missing.
TEST_F(Layouts, CapturedJobsWhereverTheTemporaryFolderIs) {
  machine_->SetAnsiCodePage(1252);
  const std::u16string folder = u"C:\\Users\\\u0141ukasz\\AppData\\Local\\Temp";
  std::filesystem::create_directories(*machine_->HostPath(folder));
  machine_->SetEnvironment(u"TEMP", folder);
  const Printed p = Print("copies_collated_temp_beyond_ansi", {"--copies", "3", "--collate"}, NumberedDocument(2), false);
  ASSERT_EQ(p.run.exitCode, 0) << p.run.err;
  ASSERT_EQ(p.job.size() % 3, 0u);
  const std::string copy = p.job.substr(0, p.job.size() / 3);
  EXPECT_EQ(p.job, copy + copy + copy);
  EXPECT_NE(copy.find("%%BeginNonPPDFeature: NumCopies 1"), std::string::npos);

  machine_->SetEnvironment(u"TEMP", u"C:\\Users\\\u0141ukasz\\Gone");
  const Printed once = Print("copies_collated_no_temp", {"--copies", "3", "--collate"}, NumberedDocument(2));
  ASSERT_EQ(once.run.exitCode, 0) << once.run.err;
  EXPECT_EQ(once.job.find("%!PS-Adobe-3.0"), once.job.rfind("%!PS-Adobe-3.0"));
  EXPECT_NE(once.job.find("<< /NumCopies 3 /Collate true >> setpagedevice"), std::string::npos);
  EXPECT_EQ(once.job.find("NumCopies 1"), std::string::npos);
  ASSERT_EQ(once.rendered.exitCode, 0) << once.rendered.output;
  EXPECT_EQ(once.rendered.sheets.size(), 6u);

  machine_->SetPrinterData(u"QV C4550 PS", u"PrinterDriverData\\JCTData", u"SecurePrintKeyProviders", REG_SZ,
                           qv::machine::EncodeString(u"QV"));
  const Printed lost = Print("secure_no_temp", {"--set", "securePrint=1"}, NumberedDocument(1), false);
  EXPECT_EQ(lost.run.exitCode, 1);
  EXPECT_NE(lost.run.err.find("the plug-in refused to start the document: The directory name is invalid. (error 267)"),
            std::string::npos)
      << lost.run.err;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(QV_E2E_OUTPUT_DIR) / "secure_no_temp" / "job.prn"));

  machine_->SetEnvironment(u"TEMP", folder);
  const Printed unsent = Print("secure_no_library", {"--set", "securePrint=1"}, NumberedDocument(1), false);
  EXPECT_EQ(unsent.run.exitCode, 1);
  EXPECT_NE(unsent.run.err.find("the plug-in could not finish the document: The specified module could not be found. "
                                "(error 126)"),
            std::string::npos)
      << unsent.run.err;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(QV_E2E_OUTPUT_DIR) / "secure_no_library" / "job.prn"));
  // Neither capture stayed behind.
  EXPECT_TRUE(std::filesystem::is_empty(*machine_->HostPath(folder)));
}

}  // namespace
}  // namespace qv::testing
