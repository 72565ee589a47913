// Runs one of our command-line tools the way a user does: the built binary by path, with an
// argument array (no shell), both output streams captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv::testing {

struct ToolResult {
  int exitCode = -1;  // 128 + signal when the program was killed
  std::string out, err;
};

// Runs args[0] with args; the streams go through files "stdout" and "stderr" in scratch.
ToolResult RunTool(const std::filesystem::path& scratch, std::vector<std::string> args);

// The whole content of a file ("" when it cannot be read).
std::string ReadAll(const std::filesystem::path& file);

}  // namespace qv::testing
