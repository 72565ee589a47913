// Documents whose structure a careless reader takes apart, documents that talk PJL to the
// printer, and documents of hostile size, printed with qvprint on the sample printer. Every run
// has a time limit; the pictures stay in build/<preset>/e2e-output/<case>.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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

constexpr std::string_view kUel = "\x1b%-12345X";

class DocumentEndToEnd : public ::testing::Test {
 protected:
  DocumentEndToEnd() { qv::machine::ImportPrinterDefinition(*machine_, qv::machine::ParseSamplePrinterDefinition()); }

  static fs::path Folder(const std::string& name) {
    const fs::path folder = fs::path(QV_E2E_OUTPUT_DIR) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
  }

  // qvprint with a time limit and, when given, a limit on its address space (ulimit -v, KB).
  ToolResult Qvprint(const fs::path& folder, const fs::path& document, long memoryKb = 0) {
    std::vector<std::string> command = {"/usr/bin/timeout", "-s", "KILL", "120"};
    if (memoryKb > 0) {
      command.insert(command.end(), {"/bin/sh", "-c", "ulimit -v " + std::to_string(memoryKb) + " && exec \"$0\" \"$@\""});
    }
    command.insert(command.end(), {QV_QVPRINT, "--machine", machine_.Root().string(), "--printer", "QV C4550 PS",
                                   "--output", (folder / "job.prn").string(), document.string()});
    return RunTool(folder, command);
  }

  TempMachine machine_;
};

fs::path WriteFile(const fs::path& folder, const std::string& name, const std::string& bytes) {
  std::ofstream(folder / name, std::ios::binary) << bytes;
  return folder / name;
}

// A filled square of the colour, as each page of the structure test draws one.
std::string Square(const char* colour) { return std::string(colour) + " setrgbcolor 150 300 300 300 rectfill\n"; }

// Comment lines that end documents and pages standing where they end nothing: in a procedure
// body, a trailer in the middle, inside binary data (which the page also checks byte for byte:
// red only when the bytes arrive as written, CR LF included), inside an embedded document, and
// a whole document appended to the first. Every page prints.
TEST_F(DocumentEndToEnd, StructureCommentsInsidePartsEndNothing) {
  const fs::path folder = Folder("structure_inside_parts");
  const std::string data = "A\r\n%%EOF\r\n%%Trailer\r";  // 20 bytes, read by readstring
  const std::string reader = "currentfile 20 string readstring\n";
  const std::string document =
      "%!PS-Adobe-3.0\n%%Pages: 4\n%%EndComments\n%%BeginProlog\n/sq {\n%%EOF\n" + Square("0 0 0") + "} def\n"
      "%%EndProlog\n"
      "%%Page: 1 1\nsq\n"
      "%%Trailer\n% an application's trailer in the middle\n"
      "%%Page: 2 2\n"
      "%%BeginData: " + std::to_string(reader.size() + data.size()) + " Binary Bytes\n" + reader + data +
      "\n%%EndData\npop (A\\r\\n%%EOF\\r\\n%%Trailer\\r) eq {" + Square("1 0 0") + "} if\n"
      "%%Page: 3 3\n%%BeginDocument: figure.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%Page: 1 1\n%%Trailer\n%%EOF\n"
      "%%EndDocument\nsq\n"
      "%%Page: 4 4\nsq\n%%Trailer\n%%EOF\n"
      "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n" + Square("0 0 1") + "%%Trailer\n%%EOF\n";
  const ToolResult run = Qvprint(folder, WriteFile(folder, "parts.ps", document));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("5 pages"), std::string::npos) << run.out;
  const std::string job = ReadAll(folder / "job.prn");
  EXPECT_TRUE(IsStrictPjlJob(job));
  EXPECT_NE(job.find(reader + data + "\n%%EndData"), std::string::npos) << "the binary data did not arrive as written";
  const RenderedJob rendered = Render(job, folder);
  EXPECT_EQ(rendered.exitCode, 0) << rendered.output;
  EXPECT_EQ(rendered.output.find("Error"), std::string::npos) << rendered.output;
  ASSERT_EQ(rendered.sheets.size(), 5u);
  for (size_t n = 0; n < rendered.sheets.size(); ++n) {
    EXPECT_GT(rendered.sheets[n].Count(0.3, 0.3, 0.7, 0.6, IsInk), 100) << "sheet " << n + 1 << " is blank";
  }
  EXPECT_GT(rendered.sheets[1].Count(0.3, 0.3, 0.7, 0.6, IsRed), 100) << "the binary data changed on its way";
}

// A document that ends the PostScript itself: an application's PJL wrapper before and after it
// is left out, and every other UEL (in the prolog, a page, binary data, the trailer) reaches the
// job with its ESC made a space, so the job holds exactly two: the header's and the closing one.
TEST_F(DocumentEndToEnd, OnlyTheJobsOwnUelsReachThePrinter) {
  const fs::path folder = Folder("uel_inside_the_document");
  const std::string uel(kUel);
  const std::string document =
      uel + "@PJL JOB NAME=\"app\"\r\n@PJL ENTER LANGUAGE=POSTSCRIPT\r\n"
      "%!PS-Adobe-3.0\r\n%%Title: held\r\n%%EndComments\r\n"
      "/qvuelproc { (" + uel + ") } def\r\n"
      "%%Page: 1 1\r\n% " + uel + "@PJL SET HOLD=OFF\r\n" +
      "%%BeginBinary: 9\r\n" + uel + "\r\n%%EndBinary\r\n" +
      "qvuelproc length 9 eq {" + Square("0 0 0") + "} if\r\n"
      "%%Trailer\r\n% " + uel + "@PJL SET JOBATTR=\"free\"\r\n%%EOF\r\n" + uel + "@PJL EOJ\r\n" + uel;
  const ToolResult run = Qvprint(folder, WriteFile(folder, "pjl.ps", document));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string job = ReadAll(folder / "job.prn");
  EXPECT_TRUE(IsStrictPjlJob(job));
  const size_t first = job.find(kUel), last = job.rfind(kUel);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(job.find(kUel, first + 1), last) << "a UEL of the document reached the job";
  EXPECT_EQ(last + kUel.size(), job.size()) << "the job does not end with its closing UEL";
  EXPECT_NE(job.find("\n/qvuelproc { ( %-12345X) } def\n"), std::string::npos) << "the prolog is not the document's";
  EXPECT_NE(job.find("\n%  %-12345X@PJL SET HOLD=OFF\n"), std::string::npos);
  EXPECT_EQ(job.find("@PJL EOJ"), std::string::npos) << "the closing wrapper reached the job";
  const RenderedJob rendered = Render(job, folder);
  EXPECT_EQ(rendered.exitCode, 0) << rendered.output;
  EXPECT_EQ(rendered.output.find("Error"), std::string::npos) << rendered.output;
  ASSERT_EQ(rendered.sheets.size(), 1u);
  EXPECT_GT(rendered.sheets[0].Count(0.3, 0.3, 0.7, 0.6, IsInk), 100);
}

// Memory does not follow the longest line. A 2 GB first line (a sparse file) is refused with
// exit 2 before it is read; a page holding a 96 MB line of PostScript prints, both under an
// address-space limit far below what holding the line a few times over would take.
TEST_F(DocumentEndToEnd, HugeLinesTakeBoundedMemory) {
#ifdef QV_ADDRESS_SANITIZER
  GTEST_SKIP() << "an address-space limit leaves no room for the sanitizer's shadow memory";
#endif
  const fs::path folder = Folder("huge_lines");
  // qvprint's own address space (libraries, the plug-in module, arenas) plus room to work.
  constexpr long kLimitKb = 320 * 1024;
  {
    const fs::path document = WriteFile(folder, "head.ps", "%!PS-Adobe-3.0 ");
    fs::resize_file(document, std::uintmax_t{2} << 30);
    const ToolResult run = Qvprint(folder, document, kLimitKb);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("longer than the 255 bytes of a DSC line"), std::string::npos) << run.err;
    fs::remove(document);
  }
  {
    constexpr size_t kLine = 96u << 20;
    const fs::path document = folder / "line.ps";
    {
      std::ofstream out(document, std::ios::binary);
      out << "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n" << Square("0 0 0");
      const std::string tokens = [] {
        std::string t;
        while (t.size() < (1u << 20)) t += "0 pop ";
        return t;
      }();
      for (size_t written = 0; written < kLine; written += tokens.size()) out << tokens;
      out << "\n%%Trailer\n%%EOF\n";
    }
    const ToolResult run = Qvprint(folder, document, kLimitKb);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_GT(fs::file_size(folder / "job.prn"), kLine) << "the line did not reach the job";
    fs::remove(document);
    fs::remove(folder / "job.prn");
  }
}

}  // namespace
}  // namespace qv::testing
