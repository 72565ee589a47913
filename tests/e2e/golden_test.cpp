// Golden job streams: representative jobs printed with qvprint on the sample printer, each on a
// fresh machine, whose whole output is compared byte for byte with the expected stream kept in
// tests/fixtures/golden/<case>.prn. Only the values that differ between runs and machines are
// masked (golden_mask.*). A deliberate change of the output is taken over with
// scripts/update-golden.sh, which rewrites the files, so a reviewer sees every changed byte in
// their diff. Ghostscript is not asked here: print_test and layout_test render jobs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "golden_mask.h"
#include "platform/machine/tool_machine.h"
#include "support/bytes.h"
#include "support/run_tool.h"
#include "support/temp_machine.h"

namespace qv::testing {
namespace {

const std::string kDocument = std::string(QV_EXAMPLES_DIR) + "/report.ps";  // 4 pages

struct GoldenCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

// One job of each kind whose injection points write something of their own.
const GoldenCase kCases[] = {
    {"plain", {}},
    {"stored_private_pin", {"--store", "private", "--pin", "4711"}},
    {"accounting", {"-o", "QVJobAccounting=QVJOBACCT_JOBACNT_COLORAUTH"}},
    {"two_up_watermark", {"--pages-per-sheet", "2", "--watermark", "DRAFT"}},
    {"booklet", {"--set", "booklet=1"}},
    {"manual_duplex", {"--set", "manualDuplex=1"}},
    {"separator_pages_four_up",
     {"--pages-per-sheet", "4", "--set", "rotate180=1", "--set", "separatorPage=1", "--set", "forceOwnProcessor=1"}},
};

// Set (to anything) by scripts/update-golden.sh: the expected streams are written, not compared.
bool Updating() { return std::getenv("QV_UPDATE_GOLDEN") != nullptr; }

std::filesystem::path ExpectedFile(const std::string& name) {
  return std::filesystem::path(QV_GOLDEN_DIR) / (name + ".prn");
}

// Writes the file whole or not at all: a run that stops part way leaves the old file.
bool WriteWhole(const std::filesystem::path& file, const std::string& bytes) {
  const std::filesystem::path partial = file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(partial, file, error);
  return !error;
}

// The line (from 1) on which the byte at `offset` lies.
size_t LineOf(const std::string& bytes, size_t offset) {
  size_t line = 1;
  for (size_t i = 0; i < offset && i < bytes.size(); ++i) line += bytes[i] == '\n' ? 1 : 0;
  return line;
}

size_t FirstDifference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return at;
}

class GoldenJobStreams : public ::testing::TestWithParam<GoldenCase> {
 protected:
  GoldenJobStreams() {
    qv::machine::ImportPrinterDefinition(*machine_, qv::machine::ParseSamplePrinterDefinition());
  }
  TempMachine machine_;
};

TEST_P(GoldenJobStreams, OutputIsTheExpectedStream) {
  const GoldenCase& c = GetParam();
  const auto folder = std::filesystem::path(QV_GOLDEN_OUTPUT_DIR) / c.name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // The user and the printing program are named, so the job does not depend on who runs it or
  // where the build lies.
  std::vector<std::string> command = {QV_QVPRINT, "--machine", machine_.Root().string(),
                                      "--printer", "QV C4550 PS", "--output", (folder / "job.prn").string(),
                                      "--user", "golden", "--app", "C:\\Program Files\\Golden\\GOLDEN.EXE"};
  command.insert(command.end(), c.args.begin(), c.args.end());
  command.push_back(kDocument);
  const ToolResult run = RunTool(folder, command);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string job = ReadAll(folder / "job.prn");
  ASSERT_FALSE(job.empty());
  const std::string masked = MaskRunDependentValues(job);
  // Kept beside the expected file's name for a diff when the comparison fails.
  WriteWhole(folder / "masked.prn", masked);

  const std::filesystem::path expectedFile = ExpectedFile(c.name);
  if (Updating()) {
    ASSERT_TRUE(WriteWhole(expectedFile, masked)) << "cannot write " << expectedFile;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(expectedFile))
      << expectedFile << " is missing; scripts/update-golden.sh writes it";
  const std::string expected = ReadAll(expectedFile);
  const size_t at = FirstDifference(expected, masked);
  EXPECT_TRUE(BytesEqual(expected, masked))
      << "line " << LineOf(expected, at) << " of " << expectedFile.string() << "; this run's stream is "
      << (folder / "masked.prn").string()
      << ". After a deliberate change, take it over with scripts/update-golden.sh and review the diff.";
}

INSTANTIATE_TEST_SUITE_P(Jobs, GoldenJobStreams, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::testing
