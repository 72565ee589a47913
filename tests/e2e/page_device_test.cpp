// Documents that talk to the page device themselves or use the host's own names, printed with
// qvprint: pages that call setpagedevice (mixed page sizes, a duplex request in a page's setup,
// a size change in the middle of a page, what poppler's pdftops writes), N-up with separator
// pages, documents that define QVHostDict or Pscript_Windows_Font or call showpage through
// systemdict, and titles that carry control bytes. Page n of every document is filled with the
// grey 1 - n/16 and has a black mark at its top left corner, so each picture tells which page
// lies where, whether it was inked and which way up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine/tool_machine.h"
#include "rendered_job.h"
#include "support/pjl_checker.h"
#include "support/run_tool.h"
#include "support/temp_machine.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kDpi = 36;  // Render's resolution

// A page of a test document: its page setup and what its content does before it draws.
struct DocPage {
  std::string setup;
  std::string before;
  std::string end = "showpage";
};

// A DSC document of the pages; `prolog` goes into its prolog.
std::string Document(const std::vector<DocPage>& pages, const std::string& prolog = "", const std::string& header = "") {
  std::string ps = "%!PS-Adobe-3.0\n" + header + "%%Pages: " + std::to_string(pages.size()) +
                   "\n%%EndComments\n%%BeginProlog\n/pagesize {currentpagedevice /PageSize get aload pop} def\n" +
                   prolog + "%%EndProlog\n%%BeginSetup\n%%EndSetup\n";
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    ps += "%%Page: " + number + " " + number + "\n";
    if (!pages[i].setup.empty()) ps += "%%BeginPageSetup\n" + pages[i].setup + "\n%%EndPageSetup\n";
    ps += pages[i].before + "\n";
    ps += std::to_string(1.0 - double(i + 1) / 16.0) + " setgray 0 0 pagesize rectfill\n";
    ps += "0 setgray 20 pagesize exch pop 90 sub 60 60 rectfill\n" + pages[i].end + "\n";
  }
  return ps + "%%Trailer\n%%EOF\n";
}

// The size of a sheet as rendered, in points.
struct Size {
  double width, length;
};
constexpr Size kA4{595, 842}, kLetter{612, 792}, kA4Across{842, 595};

void ExpectSize(const Picture& sheet, Size size) {
  EXPECT_NEAR(sheet.width, size.width * kDpi / 72, 1.5) << "sheet width";
  EXPECT_NEAR(sheet.height, size.length * kDpi / 72, 1.5) << "sheet length";
}

// The pages in the cells of a sheet of columns x rows cells (as rendered), row by row.
std::vector<int> PagesInCells(const Picture& sheet, int columns, int rows) {
  std::vector<int> pages;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const double w = 1.0 / columns, h = 1.0 / rows;
      pages.push_back(PageIn(sheet, (c + 0.3) * w, (r + 0.3) * h, (c + 0.7) * w, (r + 0.7) * h));
    }
  return pages;
}

std::vector<int> Sorted(std::vector<int> pages) {
  std::sort(pages.begin(), pages.end());
  return pages;
}

// The page's black mark is in this corner of the sheet (0: top left, 1: top right, 2: bottom
// left, 3: bottom right) and in no other.
void ExpectMarkIn(const Picture& sheet, int corner) {
  for (int k = 0; k < 4; ++k) {
    const double x = k % 2 == 0 ? 0.0 : 0.75, y = k < 2 ? 0.0 : 0.75;
    const int black = sheet.Count(x, y, x + 0.25, y + 0.25, IsBlack);
    if (k == corner) {
      EXPECT_GT(black, 10) << "no mark in corner " << k;
    } else {
      EXPECT_EQ(black, 0) << "a mark in corner " << k;
    }
  }
}

class PageDevice : public ::testing::Test {
 protected:
  PageDevice() { qv::machine::ImportPrinterDefinition(*machine_, qv::machine::ParseSamplePrinterDefinition()); }

  struct Printed {
    ToolResult run;
    std::string job;
    RenderedJob rendered;
  };
  Printed Print(const std::string& name, const std::vector<std::string>& args, const std::string& document) {
    const fs::path folder = fs::path(QV_E2E_OUTPUT_DIR) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "document.ps", std::ios::binary) << document;
    return PrintFile(folder, args, folder / "document.ps");
  }
  Printed PrintFile(const fs::path& folder, const std::vector<std::string>& args, const fs::path& document) {
    std::vector<std::string> command = {QV_QVPRINT, "--machine", machine_.Root().string(), "--printer",
                                        "QV C4550 PS", "--output", (folder / "job.prn").string()};
    command.insert(command.end(), args.begin(), args.end());
    command.push_back(document.string());
    Printed p;
    p.run = RunTool(folder, command);
    if (p.run.exitCode != 0) return p;
    p.job = ReadAll(folder / "job.prn");
    p.rendered = Render(p.job, folder, kDpi);
    return p;
  }
  // A job that printed, passed the PJL checker and rendered without a message.
  static void ExpectClean(const Printed& p) {
    ASSERT_EQ(p.run.exitCode, 0) << p.run.out << p.run.err;
    EXPECT_TRUE(IsStrictPjlJob(p.job));
    EXPECT_EQ(p.rendered.exitCode, 0) << p.rendered.output;
    EXPECT_EQ(p.rendered.output, "");
  }

  TempMachine machine_;
};

const std::vector<std::string> kRedWatermark = {"--watermark", "DRAFT", "--watermark-color", "red",
                                                "--set", "wmPattern=8"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Page 2 asks for Letter in its setup, page 3 for simplex in its setup, page 4 turns its paper
// across in the middle of its content (after drawing what the request erases), page 5 asks
// nothing and is back on the job's paper.
const std::vector<DocPage> kMixedPages = {
    {},
    {"<< /PageSize [612 792] >> setpagedevice"},
    {"<< /Duplex false >> setpagedevice"},
    {"", "0 setgray 0 0 pagesize rectfill << /PageSize [842 595] >> setpagedevice"},
    {},
};
const std::vector<Size> kMixedSizes = {kA4, kLetter, kA4, kA4Across, kA4};

TEST_F(PageDevice, PagesThatAskThePageDeviceKeepTheirInkAndTheirSize) {
  for (const bool watermark : {false, true}) {
    SCOPED_TRACE(watermark ? "watermark" : "plain");
    const Printed p = Print(watermark ? "pagedevice_watermark" : "pagedevice_plain",
                            watermark ? kRedWatermark : std::vector<std::string>{}, Document(kMixedPages));
    ExpectClean(p);
    ASSERT_EQ(p.rendered.sheets.size(), kMixedSizes.size());
    for (size_t i = 0; i < kMixedSizes.size(); ++i) {
      SCOPED_TRACE("sheet " + std::to_string(i + 1));
      const Picture& sheet = p.rendered.sheets[i];
      ExpectSize(sheet, kMixedSizes[i]);
      EXPECT_EQ(PageIn(sheet, 0.3, 0.3, 0.7, 0.7), int(i + 1));
      ExpectMarkIn(sheet, 0);
      if (watermark) {
        EXPECT_GT(sheet.Count(0.1, 0.3, 0.9, 0.7, IsRed), 40) << "no watermark";
      }
    }
  }
}

// The plug-in's page setup still holds on a page that changed the page device: the turned page
// is turned on its own paper.
TEST_F(PageDevice, ThePlugInsTurnHoldsOnPagesThatChangeThePaper) {
  const Printed p = Print("pagedevice_rotate180", {"--set", "rotate180=1"}, Document(kMixedPages));
  ExpectClean(p);
  ASSERT_EQ(p.rendered.sheets.size(), kMixedSizes.size());
  for (size_t i = 0; i < kMixedSizes.size(); ++i) {
    SCOPED_TRACE("sheet " + std::to_string(i + 1));
    ExpectSize(p.rendered.sheets[i], kMixedSizes[i]);
    EXPECT_EQ(PageIn(p.rendered.sheets[i], 0.3, 0.3, 0.7, 0.7), int(i + 1));
    ExpectMarkIn(p.rendered.sheets[i], 3);
  }
}

// Landscape pages are placed turned on the sheet; the plug-in's half turn comes on top of that.
TEST_F(PageDevice, TurnedLandscapePagesAreThePlainOnesUpsideDown) {
  const std::string across = "/pagesize {currentpagedevice /PageSize get aload pop exch} def\n";
  const std::string document = Document(std::vector<DocPage>(1), across);
  const Printed plain = Print("landscape_plain", {"--orientation", "landscape"}, document);
  const Printed turned = Print("landscape_rotate180", {"--orientation", "landscape", "--set", "rotate180=1"}, document);
  ExpectClean(plain);
  ExpectClean(turned);
  ASSERT_EQ(plain.rendered.sheets.size(), 1u);
  ASSERT_EQ(turned.rendered.sheets.size(), 1u);
  EXPECT_EQ(PageIn(plain.rendered.sheets[0], 0.3, 0.3, 0.7, 0.7), 1);
  EXPECT_EQ(PageIn(turned.rendered.sheets[0], 0.3, 0.3, 0.7, 0.7), 1);
  ExpectMarkIn(plain.rendered.sheets[0], 2);  // the page's top lies on the sheet's left edge
  ExpectMarkIn(turned.rendered.sheets[0], 1);
}

// On a sheet the host arranges, a page's request never reaches the sheet: it neither erases the
// pages already placed nor changes the paper; a page of another size is fitted into its cell.
TEST_F(PageDevice, PlacedPagesNeverChangeTheSheet) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int columns, rows;  // cells on the sheet as rendered
    std::vector<std::vector<int>> sheets;
  } cases[] = {
      {"pagedevice_4up", {"--pages-per-sheet", "4"}, 2, 2, {{1, 2, 3, 4}, {0, 0, 0, 5}}},
      {"pagedevice_2up", Join({"--pages-per-sheet", "2"}, kRedWatermark), 1, 2, {{1, 2}, {3, 4}, {0, 5}}},
      {"pagedevice_landscape", {"--orientation", "landscape"}, 1, 1, {{1}, {2}, {3}, {4}, {5}}},
      {"pagedevice_booklet", {"--set", "booklet=1"}, 1, 2, {{0, 1}, {0, 2}, {0, 3}, {4, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Printed p = Print(c.name, c.args, Document(kMixedPages));
    ExpectClean(p);
    ASSERT_EQ(p.rendered.sheets.size(), c.sheets.size());
    for (size_t i = 0; i < c.sheets.size(); ++i) {
      SCOPED_TRACE("sheet " + std::to_string(i + 1));
      ExpectSize(p.rendered.sheets[i], kA4);
      EXPECT_EQ(Sorted(PagesInCells(p.rendered.sheets[i], c.columns, c.rows)), c.sheets[i]);
      // What page 4 drew before its request is erased, as the request erases a page of its own.
      EXPECT_LT(p.rendered.sheets[i].Count(0, 0, 1, 1, IsBlack), 1500) << "more black than the marks";
    }
  }
}

// What pdftops writes for a PDF of mixed page sizes: each page's setup asks for its paper.
TEST_F(PageDevice, PdftopsOutputOfMixedSizesPrintsEveryPageOnItsPaper) {
  if (!fs::exists("/usr/bin/pdftops")) GTEST_SKIP() << "pdftops is not installed";
  const fs::path folder = fs::path(QV_E2E_OUTPUT_DIR) / "pagedevice_pdftops";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::vector<DocPage> source = {{"<< /PageSize [595 842] >> setpagedevice"},
                                       {"<< /PageSize [612 792] >> setpagedevice"},
                                       {"<< /PageSize [842 595] >> setpagedevice"}};
  std::ofstream(folder / "source.ps", std::ios::binary) << Document(source);
  ASSERT_EQ(RunTool(folder, {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                             "-sOutputFile=" + (folder / "mixed.pdf").string(), (folder / "source.ps").string()})
                .exitCode,
            0);
  ASSERT_EQ(RunTool(folder, {"/usr/bin/pdftops", (folder / "mixed.pdf").string(), (folder / "mixed.ps").string()})
                .exitCode,
            0);
  const Printed plain = PrintFile(folder, {}, folder / "mixed.ps");
  ExpectClean(plain);
  ASSERT_EQ(plain.rendered.sheets.size(), 3u);
  const Size sizes[] = {kA4, kLetter, kA4Across};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("sheet " + std::to_string(i + 1));
    ExpectSize(plain.rendered.sheets[i], sizes[i]);
    EXPECT_EQ(PageIn(plain.rendered.sheets[i], 0.3, 0.3, 0.7, 0.7), i + 1);
  }
  const fs::path nup = folder / "four_up";
  fs::create_directories(nup);
  const Printed four = PrintFile(nup, {"--pages-per-sheet", "4"}, folder / "mixed.ps");
  ExpectClean(four);
  ASSERT_EQ(four.rendered.sheets.size(), 1u);
  ExpectSize(four.rendered.sheets[0], kA4);
  EXPECT_EQ(Sorted(PagesInCells(four.rendered.sheets[0], 2, 2)), (std::vector<int>{0, 1, 2, 3}));
}

// Separator pages of an N-up job spooled through the print processor: the plug-in's own form of
// the N-up definition takes the host's arguments.
TEST_F(PageDevice, NupWithSeparatorPagesPrintsEveryCell) {
  const std::vector<std::string> separator = {"--set", "rotate180=1", "--set", "separatorPage=1", "--set",
                                              "forceOwnProcessor=1"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int columns, rows;
    std::vector<std::vector<int>> sheets;
  } cases[] = {
      {"separator_4up", Join({"--pages-per-sheet", "4"}, separator), 2, 2, {{1, 2, 3, 4}, {5, 6, 7, 8}}},
      {"separator_2up", Join({"--pages-per-sheet", "2"}, separator), 1, 2, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
      {"separator_4up_manual_duplex", Join({"--pages-per-sheet", "4", "--set", "manualDuplex=1"}, separator), 2, 2,
       {{1, 2, 3, 4}, {5, 6, 7, 8}}},
  };
  std::vector<DocPage> pages(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Printed p = Print(c.name, c.args, Document(pages));
    ExpectClean(p);
    EXPECT_NE(p.job.find("sepnup 10 eq"), std::string::npos) << "the separator form was not written";
    ASSERT_EQ(p.rendered.sheets.size(), c.sheets.size());
    for (size_t i = 0; i < c.sheets.size(); ++i) {
      SCOPED_TRACE("sheet " + std::to_string(i + 1));
      EXPECT_EQ(Sorted(PagesInCells(p.rendered.sheets[i], c.columns, c.rows)), c.sheets[i]);
    }
  }
}

// A document may define any name, the host's among them, and may call the real showpage.
TEST_F(PageDevice, DocumentsThatTakeTheHostsNamesPrintAsTheyShould) {
  const std::string prolog =
      "/QVHostDict 5 def /Pscript_Windows_Font (not a dictionary) def /QVHostProcs 0 def\n"
      "/d {pop pop} def /bd 0 def /T false def /LH {} def /definenup {} def\n";
  std::vector<DocPage> pages(5);
  pages[1].end = "systemdict /showpage get exec";
  pages[2].end = "systemdict begin showpage end";
  pages[3].before = "userdict /QVHostDict 10 dict put";
  const struct {
    const char* name;
    std::vector<std::string> args;
    int columns, rows;
    std::vector<std::vector<int>> sheets;
  } cases[] = {
      {"names_plain", {}, 1, 1, {{1}, {2}, {3}, {4}, {5}}},
      {"names_watermark", kRedWatermark, 1, 1, {{1}, {2}, {3}, {4}, {5}}},
      {"names_4up", {"--pages-per-sheet", "4"}, 2, 2, {{1, 2, 3, 4}, {0, 0, 0, 5}}},
      {"names_booklet", {"--set", "booklet=1"}, 1, 2, {{0, 1}, {0, 2}, {0, 3}, {4, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Printed p = Print(c.name, c.args, Document(pages, prolog));
    ExpectClean(p);
    ASSERT_EQ(p.rendered.sheets.size(), c.sheets.size());
    for (size_t i = 0; i < c.sheets.size(); ++i) {
      SCOPED_TRACE("sheet " + std::to_string(i + 1));
      EXPECT_EQ(Sorted(PagesInCells(p.rendered.sheets[i], c.columns, c.rows)), c.sheets[i]);
    }
  }
}

// A job printed through the host and printed again (its PostScript is a DSC document): each of
// its pages is one page of the new job.
TEST_F(PageDevice, AJobPrintedAgainPrintsItsPages) {
  const Printed first = Print("reprint_first", kRedWatermark, Document(std::vector<DocPage>(3)));
  ExpectClean(first);
  const std::string document = PostScriptOf(first.job);
  const struct {
    const char* name;
    std::vector<std::string> args;
    int columns, rows;
    std::vector<std::vector<int>> sheets;
  } cases[] = {
      {"reprint_plain", {}, 1, 1, {{1}, {2}, {3}}},
      {"reprint_4up", {"--pages-per-sheet", "4"}, 2, 2, {{0, 1, 2, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Printed p = Print(c.name, c.args, document);
    ExpectClean(p);
    ASSERT_EQ(p.rendered.sheets.size(), c.sheets.size());
    for (size_t i = 0; i < c.sheets.size(); ++i) {
      SCOPED_TRACE("sheet " + std::to_string(i + 1));
      EXPECT_EQ(Sorted(PagesInCells(p.rendered.sheets[i], c.columns, c.rows)), c.sheets[i]);
      EXPECT_GT(p.rendered.sheets[i].Count(0, 0, 1, 1, IsRed), 40) << "the first job's watermark is gone";
    }
  }
}

// A title, from the command line or from the document, can carry no control byte into the job:
// the only escapes are the job's opening and closing UEL.
TEST_F(PageDevice, TitlesWithControlBytesLeaveOnlyTheJobsOwnEscapes) {
  const std::string hostile = "Q3\x1b%-12345X@PJL SET HOLD=OFF\r\n@PJL \x07\x7f\xc2\x9b" "2J \xc3\xa9t\xc3\xa9";
  std::string oneLine = hostile;  // a document's comment line ends at its line break
  oneLine.erase(oneLine.find("\r\n"), 2);
  const std::vector<DocPage> pages(1);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string header;
    std::string title;  // a document's own UEL was already made harmless (its ESC a space) on reading
  } cases[] = {
      {"title_option", {"--title", hostile}, "", "Q3%-12345X"},
      {"title_document", {}, "%%Title: " + oneLine + "\n", "Q3 %-12345X"},
      {"title_stored", {"--title", hostile, "--store", "private", "--pin", "4711"}, "", "Q3%-12345X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Printed p = Print(c.name, c.args, Document(pages, "", c.header));
    ExpectClean(p);
    EXPECT_EQ(std::count(p.job.begin(), p.job.end(), '\x1b'), 2);
    EXPECT_EQ(p.job.find('\x1b'), 0u);
    EXPECT_EQ(p.job.rfind('\x1b'), p.job.size() - 9);
    const size_t title = p.job.find("\n%%Title: Q3");
    ASSERT_NE(title, std::string::npos);
    const std::string line = p.job.substr(title + 1, p.job.find('\n', title + 1) - title - 1);
    EXPECT_EQ(line, "%%Title: " + c.title + "@PJL SET HOLD=OFF@PJL 2J \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(p.rendered.sheets.size(), 1u);
  }
}

}  // namespace
}  // namespace qv::testing
