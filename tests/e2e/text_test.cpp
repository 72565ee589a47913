// Text beyond Latin-1 and the text options, end to end: qvprint lays the text out, Ghostscript
// (pdfwrite) makes a PDF of the job's PostScript with no PostScript error, and pdftotext reads
// the text back. The PDFs stay in build/<preset>/e2e-output/<case>.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/text_fonts.h"
#include "platform/machine/tool_machine.h"
#include "rendered_job.h"
#include "support/run_tool.h"
#include "support/temp_machine.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPrinter = "QV C4550 PS";

ToolResult RunLimited(const fs::path& folder, std::vector<std::string> command, int seconds = 120) {
  command.insert(command.begin(), {"/usr/bin/timeout", "-s", "KILL", std::to_string(seconds)});
  return RunTool(folder, command);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line != "\f") lines.push_back(line);
  }
  return lines;
}

class TextEndToEnd : public ::testing::Test {
 protected:
  TextEndToEnd() { qv::machine::ImportPrinterDefinition(*machine_, qv::machine::ParseSamplePrinterDefinition()); }

  static fs::path Folder(const std::string& name) {
    const fs::path folder = fs::path(QV_E2E_OUTPUT_DIR) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
  }

  // Prints the text with the options (-o NAME=VALUE each) and makes a PDF of the job.
  ToolResult Print(const fs::path& folder, const std::string& text, const std::vector<std::string>& options = {}) {
    std::ofstream(folder / "text.txt", std::ios::binary) << text;
    std::vector<std::string> command = {QV_QVPRINT, "--machine", machine_.Root().string(), "--printer", kPrinter,
                                        "--output", (folder / "job.prn").string()};
    for (const auto& option : options) command.insert(command.end(), {"-o", option});
    command.push_back((folder / "text.txt").string());
    const ToolResult run = RunLimited(folder, command);
    if (run.exitCode != 0) return run;
    std::ofstream(folder / "job.ps", std::ios::binary) << PostScriptOf(ReadAll(folder / "job.prn"));
    const ToolResult pdf = RunLimited(folder, {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                               "-sOutputFile=" + (folder / "job.pdf").string(), (folder / "job.ps").string()});
    EXPECT_EQ(pdf.exitCode, 0) << pdf.out << pdf.err;
    EXPECT_EQ(pdf.out.find("Error"), std::string::npos) << pdf.out;
    return run;
  }

  // The PDF's text in the order it is drawn (pages first to last, or the one page asked for).
  static std::string PdfText(const fs::path& folder, int page = 0) {
    std::vector<std::string> command = {"/usr/bin/pdftotext", "-raw"};
    if (page > 0) command.insert(command.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
    command.insert(command.end(), {(folder / "job.pdf").string(), (folder / "text.out").string()});
    EXPECT_EQ(RunLimited(folder, command).exitCode, 0);
    return ReadAll(folder / "text.out");
  }

  TempMachine machine_;
};

TEST_F(TextEndToEnd, EveryScriptComesBackFromThePdfAsItWasWritten) {
  std::vector<std::string> lines = {
      "Latin: Gr\xc3\xbc\xc3\x9f" "e, caf\xc3\xa9, na\xc3\xafve, \xc3\x85sa \xc3\x98rsted",
      "Greek: \xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1 \xce\xba\xcf\x8c\xcf\x83\xce\xbc\xce\xb5",
      "Cyrillic: \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80",
      "120 \xe2\x82\xac per quarter",
      "\xe2\x80\x9cQuoted\xe2\x80\x9d and \xe2\x80\x98single\xe2\x80\x99 \xe2\x80\x94 a dash \xe2\x80\x93 2020\xe2\x80\x93" "2026",
  };
  // CJK when a font for it is installed (fonts-noto-cjk).
  if (qv::host::TextFonts().FontFor(U'\u65E5') >= 0) lines.push_back("CJK: \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x96\x87");
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  const fs::path folder = Folder("text_scripts");
  const ToolResult run = Print(folder, text);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
  EXPECT_EQ(Lines(PdfText(folder)), lines);
  // The embedded font holds the glyphs used, not the font: DejaVu Sans Mono alone is 330 KB.
  EXPECT_LT(fs::file_size(folder / "job.ps"), 200000u);
}

TEST_F(TextEndToEnd, ACharacterNoFontHasPrintsAsABoxAndIsNamed) {
  const fs::path folder = Folder("text_no_font");
  const ToolResult run = Print(folder, "before \xf4\x8f\xbf\xbd after\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("qvprint: warning: no installed font has the character U+10FFFD; printed as boxes"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Lines(PdfText(folder)), std::vector<std::string>{"before after"});
}

TEST_F(TextEndToEnd, CpiLpiAndColumnsGiveTheLinesAndCharactersTheNumbersSay) {
  // On A4 within the PPD's 12 pt margins, 12 characters and 8 lines an inch in 2 columns:
  // 46 characters a line (279.5 pt a column), 90 lines a column, 180 lines a page.
  std::string text;
  for (int n = 1; n <= 200; ++n) {
    std::string line = "line " + std::to_string(n) + " ";
    line += std::string(46 - line.size(), 'x');
    text += line + "\n";
  }
  text += std::string(47, 'w') + "\n";  // one more than fits: wraps
  const fs::path folder = Folder("text_cpi_lpi_columns");
  const ToolResult run = Print(folder, text, {"cpi=12", "lpi=8", "columns=2"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("2 pages"), std::string::npos) << run.out;
  const std::vector<std::string> first = Lines(PdfText(folder, 1));
  ASSERT_EQ(first.size(), 180u);
  EXPECT_EQ(first.front().rfind("line 1 x", 0), 0u);
  EXPECT_EQ(first[89].rfind("line 90 x", 0), 0u);
  EXPECT_EQ(first[90].rfind("line 91 x", 0), 0u);
  EXPECT_EQ(first.back().size(), 46u);
  const std::vector<std::string> second = Lines(PdfText(folder, 2));
  ASSERT_EQ(second.size(), 22u);
  EXPECT_EQ(second[19].rfind("line 200 x", 0), 0u);
  EXPECT_EQ(second[20], std::string(46, 'w'));
  EXPECT_EQ(second[21], "w");
}

TEST_F(TextEndToEnd, PrettyprintNumbersEveryPageOfAll) {
  std::string text;
  for (int n = 1; n <= 70; ++n) text += "row " + std::to_string(n) + "\n";
  const fs::path folder = Folder("text_prettyprint");
  const ToolResult run = Print(folder, text, {"prettyprint=true"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // 68 lines a page, two of them the header's: 66 rows on the first page, 4 on the second.
  EXPECT_NE(run.out.find("2 pages"), std::string::npos) << run.out;
  for (int page = 1; page <= 2; ++page) {
    const std::vector<std::string> lines = Lines(PdfText(folder, page));
    ASSERT_FALSE(lines.empty());
    const std::string header = lines.front();
    EXPECT_NE(header.find("text.txt"), std::string::npos) << header;
    const std::string number = "Page " + std::to_string(page) + " of 2";
    EXPECT_EQ(header.compare(header.size() - number.size(), number.size(), number), 0) << header;
    EXPECT_EQ(lines.size(), page == 1 ? 67u : 5u);
  }
}

TEST_F(TextEndToEnd, BadTextOptionsAreRefusedByName) {
  const fs::path folder = Folder("text_bad_options");
  for (const std::string option : {"cpi=0", "lpi=x", "columns=99", "page-left=-5", "wrap=sometimes"}) {
    const ToolResult run = Print(folder, "text\n", {option});
    EXPECT_EQ(run.exitCode, 2) << option;
    const std::string name = option.substr(0, option.find('='));
    EXPECT_NE(run.err.find("option " + name + "="), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace qv::testing
