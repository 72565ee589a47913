// What users print besides DSC PostScript: a PDF (converted by Ghostscript), UTF-8 text (laid out
// by the host), input that cannot be printed, and the preview application that the plug-in
// starts when printer data QVPrintProof is on. Every run has a time limit, so nothing can hang
// the suite; the pictures stay in build/<preset>/e2e-output/<case>.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/machine/db.h"
#include "platform/machine/tool_machine.h"
#include "platform/text/utf.h"
#include "rendered_job.h"
#include "support/pjl_checker.h"
#include "support/run_tool.h"
#include "support/temp_machine.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

const std::string kReport = std::string(QV_EXAMPLES_DIR) + "/report.ps";  // 4 pages
const std::string kPrinter = "QV C4550 PS";

// Runs a program with a time limit (killed after it: exit code 124 or 137).
ToolResult RunLimited(const fs::path& folder, std::vector<std::string> command, int seconds = 120) {
  command.insert(command.begin(), {"/usr/bin/timeout", "-s", "KILL", std::to_string(seconds)});
  return RunTool(folder, command);
}

// Ghostscript's pdfwrite: the PDFs that the tests print (extra arguments for a password).
fs::path MakePdf(const fs::path& folder, const std::string& name, std::vector<std::string> extra = {}) {
  std::vector<std::string> command = {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                      "-sOutputFile=" + (folder / name).string()};
  command.insert(command.end(), extra.begin(), extra.end());
  command.push_back(kReport);
  const ToolResult made = RunLimited(folder, command);
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return folder / name;
}

fs::path WriteFile(const fs::path& folder, const std::string& name, const std::string& bytes) {
  std::ofstream(folder / name, std::ios::binary) << bytes;
  return folder / name;
}

// A well-formed PDF whose page tree is empty (pdfwrite always makes a page).
std::string PdfWithoutPages() {
  const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t n = 0; n < std::size(objects); ++n) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 3\n0000000000 65535 f \n";
  for (const size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  return pdf + "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

class InputEndToEnd : public ::testing::Test {
 protected:
  InputEndToEnd() { qv::machine::ImportPrinterDefinition(*machine_, qv::machine::ParseSamplePrinterDefinition()); }

  static fs::path Folder(const std::string& name) {
    const fs::path folder = fs::path(QV_E2E_OUTPUT_DIR) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
  }

  ToolResult Qvprint(const fs::path& folder, const fs::path& document, std::vector<std::string> args) {
    std::vector<std::string> command = {QV_QVPRINT, "--machine", machine_.Root().string(), "--printer", kPrinter,
                                        "--output", (folder / "job.prn").string()};
    command.insert(command.end(), args.begin(), args.end());
    command.push_back(document.string());
    return RunLimited(folder, command);
  }

  int JobCount() {
    auto q = machine_->Database().Prepare("SELECT COUNT(*) FROM jobs");
    q.Step();
    return static_cast<int>(q.Int(0));
  }

  TempMachine machine_;
};

struct InputCase {
  const char* name;
  std::function<fs::path(const fs::path& folder)> document;
  std::vector<std::string> args;
  size_t sheets;
  std::vector<std::string> inStream;
};

const std::string kLatin1Text =
    "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln, caf\xc3\xa9 cr\xc3\xa8me \xe2\x82\xac\n"
    "\tindented (by a tab)\n"
    "\fThe second page.\n";

const InputCase kInputs[] = {
    {"pdf_report", [](const fs::path& f) { return MakePdf(f, "report.pdf"); }, {}, 4, {"%%Title: report.pdf"}},
    {"pdf_four_up", [](const fs::path& f) { return MakePdf(f, "report.pdf"); }, {"--pages-per-sheet", "4"}, 1,
     {"definenup"}},
    {"text_latin1", [](const fs::path& f) { return WriteFile(f, "letter.txt", kLatin1Text); }, {}, 2,
     {"%%Title: letter.txt", "QVCourier-Latin1", "(Gr\\374\\337e aus K\\366ln, caf\\351 cr\\350me )C",
      "/FontName /QVText-0 def"}},
    {"text_landscape", [](const fs::path& f) { return WriteFile(f, "letter.txt", kLatin1Text); },
     {"--orientation", "landscape"}, 2, {"%%Orientation: Landscape"}},
};

TEST_F(InputEndToEnd, PdfAndTextPrintTheirPages) {
  for (const InputCase& c : kInputs) {
    SCOPED_TRACE(c.name);
    const fs::path folder = Folder(c.name);
    const ToolResult run = Qvprint(folder, c.document(folder), c.args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string job = ReadAll(folder / "job.prn");
    EXPECT_TRUE(IsStrictPjlJob(job));
    for (const std::string& text : c.inStream) EXPECT_NE(job.find(text), std::string::npos) << text;
    const RenderedJob rendered = Render(job, folder);
    EXPECT_EQ(rendered.exitCode, 0) << rendered.output;
    EXPECT_EQ(rendered.output.find("Error"), std::string::npos) << rendered.output;
    ASSERT_EQ(rendered.sheets.size(), c.sheets);
    for (const Picture& sheet : rendered.sheets) EXPECT_GT(sheet.Count(0, 0, 1, 1, IsInk), 20) << "a blank sheet";
  }
}

TEST_F(InputEndToEnd, TheTextStartsAtTheTopLeftOfThePortraitSheet) {
  const fs::path folder = Folder("text_position");
  ASSERT_EQ(Qvprint(folder, WriteFile(folder, "a.txt", std::string(40, 'M') + "\n"), {}).exitCode, 0);
  const RenderedJob rendered = Render(ReadAll(folder / "job.prn"), folder);
  ASSERT_EQ(rendered.sheets.size(), 1u);
  const Picture& sheet = rendered.sheets[0];
  EXPECT_GT(sheet.Count(0, 0, 0.4, 0.05, IsInk), 20) << "no text at the top left";
  EXPECT_EQ(sheet.Count(0, 0.1, 1, 1, IsInk), 0) << "ink below the first line";
  EXPECT_EQ(sheet.Count(0.5, 0, 1, 1, IsInk), 0) << "the 40 characters reach past the middle";
}

TEST_F(InputEndToEnd, InputThatCannotBePrintedLeavesNoJobAndNoTemporaryFile) {
  const fs::path folder = Folder("bad_inputs");
  const fs::path scratch = folder / "tmp";
  fs::create_directories(scratch);
  // The conversions run beneath this folder, so a forgotten temporary file shows.
  setenv("TMPDIR", scratch.c_str(), 1);
  std::string junk(4096, '\0');
  std::mt19937 random(7);
  for (char& b : junk) b = static_cast<char>(random());
  const struct {
    const char* name;
    fs::path document;
    const char* message;
  } cases[] = {
      {"binary junk", WriteFile(folder, "junk.bin", junk), "binary"},
      {"control characters", WriteFile(folder, "controls.txt", std::string(64, '\x01') + "text"), "binary"},
      {"an empty file", WriteFile(folder, "empty.txt", ""), "empty"},
      {"a byte order mark alone", WriteFile(folder, "bom.txt", "\xef\xbb\xbf"), "nothing to print"},
      {"a PDF with a password", MakePdf(folder, "locked.pdf", {"-sOwnerPassword=owner", "-sUserPassword=user"}),
       "password"},
      {"a damaged PDF", WriteFile(folder, "damaged.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog\ngarbage\n"),
       "Ghostscript cannot read the PDF"},
      {"a PDF without pages", WriteFile(folder, "empty.pdf", PdfWithoutPages()), "the PDF has no pages to print"},
  };
  const int jobsBefore = JobCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult run = Qvprint(folder, c.document, {});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.document.filename().string()), std::string::npos) << "the message names no file";
  }
  EXPECT_EQ(JobCount(), jobsBefore) << "a refused document left a job in the spooler";
  EXPECT_TRUE(fs::is_empty(scratch)) << "a temporary file was left behind";
  unsetenv("TMPDIR");
}

TEST_F(InputEndToEnd, ATenMegabyteLineWrapsIntoPages) {
  const fs::path folder = Folder("text_long_line");
  std::string line;
  line.reserve(10 << 20);
  while (line.size() < (10u << 20)) line += "all work and no play ";
  line.resize(10 << 20);
  const ToolResult run = Qvprint(folder, WriteFile(folder, "line.txt", line), {});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // 95 characters a line and 68 lines a page on A4 within the PPD's 12 pt margins.
  const int pages = static_cast<int>(((10 << 20) + 95 * 68 - 1) / (95 * 68));
  EXPECT_NE(run.out.find(std::to_string(pages) + " pages"), std::string::npos) << run.out;
  fs::remove(folder / "line.txt");
}

TEST_F(InputEndToEnd, JobSettingsPrintTheRecordOfEscape3880AsJsonWithoutAJob) {
  const fs::path folder = Folder("job_settings");
  const int jobsBefore = JobCount();
  const ToolResult run = RunLimited(folder, {QV_QVPRINT, "--machine", machine_.Root().string(), "--printer", kPrinter,
                                             "--watermark", "DRAFT \xc3\xa9t\xc3\xa9", "--set", "scalePercent=80",
                                             "--job-settings"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["wmText"], "DRAFT \xc3\xa9t\xc3\xa9");
  EXPECT_EQ(json["wmEnabled"], 1);
  EXPECT_EQ(json["scalePercent"], 80);
  EXPECT_EQ(json["minusOne1744"], -1);
  EXPECT_EQ(json["pageRules"].size(), 30u);
  EXPECT_EQ(JobCount(), jobsBefore);
}

TEST_F(InputEndToEnd, ThePreviewApplicationShowsTheJobOnceTheJobHasEnded) {
  const fs::path folder = Folder("preview");
  const ToolResult installed =
      RunLimited(folder, {QV_QVMACHINE, "install-preview", machine_.Root().string(), QV_QVPREVIEW});
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  const DWORD on = 1;
  machine_->SetPrinterData(u"QV C4550 PS", u"", u"QVPrintProof", 4 /* REG_DWORD */,
                           std::span(reinterpret_cast<const BYTE*>(&on), sizeof on));
  const ToolResult run = Qvprint(folder, kReport, {"--title", "Q3 <report> & \"notes\""});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::smatch id;
  ASSERT_TRUE(std::regex_search(run.out, id, std::regex("job (\\d+) ")));
  const auto preview = machine_->HostPath(u"C:\\ProgramData\\Quenvalle\\QV Folio Works\\Preview\\job-" +
                                          qv::text::FromUtf8(id[1].str()));
  ASSERT_TRUE(preview);
  const fs::path page = *preview / "index.html";
  for (int i = 0; i < 600 && !fs::exists(page); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(page)) << "no preview page at " << page;
  const std::string html = ReadAll(page);
  EXPECT_NE(html.find("<h1>Q3 &lt;report&gt; &amp; &quot;notes&quot;</h1>"), std::string::npos) << html;
  EXPECT_NE(html.find("paper A4 (210 x 297 mm)"), std::string::npos) << html;
  EXPECT_NE(html.find("4 pages on 4 sheets"), std::string::npos) << html;
  for (const char* sheet : {"sheet-001.png", "sheet-002.png", "sheet-003.png", "sheet-004.png"}) {
    EXPECT_NE(html.find(sheet), std::string::npos) << sheet;
    EXPECT_GT(fs::file_size(*preview / sheet), 1000u) << sheet;
  }
}

}  // namespace
}  // namespace qv::testing
