#include "support/ghostscript.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/run_tool.h"

namespace qv::testing {
namespace {
constexpr const char* kGhostscript = "/usr/bin/gs";
constexpr std::string_view kMarker = "QV-FRAGMENT-RAN-TO-ITS-END";
}  // namespace

bool HaveGhostscript() { return access(kGhostscript, X_OK) == 0; }

GhostscriptRun RunPostScript(std::string_view program) {
  std::error_code ec;
  const auto scratch = std::filesystem::temp_directory_path() /
                       ("qv-gs-" + std::to_string(getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(&program)));
  std::filesystem::create_directories(scratch, ec);
  const auto file = scratch / "program.ps";
  {
    std::ofstream out(file, std::ios::binary);
    out << program;
  }
  const ToolResult r = RunTool(scratch, {kGhostscript, "-q", "-dNODISPLAY", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                         file.string()});
  std::filesystem::remove_all(scratch, ec);
  return {r.exitCode, r.out + r.err};
}

::testing::AssertionResult RunsInGhostscript(std::string_view prolog, std::string_view fragment) {
  if (!HaveGhostscript()) return ::testing::AssertionFailure() << "Ghostscript is not installed (scripts/deps.sh)";
  std::string program(prolog);
  program += "\n";
  program += fragment;
  program += "\n(";
  program += kMarker;
  program += "\\n) print flush\n";
  const GhostscriptRun run = RunPostScript(program);
  if (run.exitCode != 0 || run.output.find("Error") != std::string::npos ||
      run.output.find(kMarker) == std::string::npos) {
    return ::testing::AssertionFailure() << "Ghostscript exit " << run.exitCode << ":\n" << run.output
                                         << "\n--- fragment ---\n" << fragment;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qv::testing
