// A tool run in the background, so that a test can stop or kill it part way through a job, and
// the documents that keep it busy long enough for that.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qv::testing {

class ToolProcess {
 public:
  // Starts args[0] (a path) with args; its output streams go to "stdout" and "stderr" in scratch.
  ToolProcess(const std::filesystem::path& scratch, std::vector<std::string> args);
  // Kills what still runs.
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int number) const;
  // Waits until the process has ended (killed after the limit); the exit code, 128 + the signal
  // when a signal ended it.
  int Wait(std::chrono::seconds limit = std::chrono::seconds(120));
  std::string Out() const;
  std::string Err() const;

 private:
  std::filesystem::path scratch_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
};

// Polls until done() holds (every millisecond, up to the limit); whether it did.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60));

// Whether any process's command line mentions the text (a path only our tool's child uses).
bool AnyProcessMentions(const std::string& text);

// A DSC document of `pages` pages, each with one line of text and about `bytesPerPage` bytes of
// comment lines: large enough that its job takes a while (or, with many small pages, a job much
// larger than the document).
void WriteLargeDocument(const std::filesystem::path& file, int pages, size_t bytesPerPage);

}  // namespace qv::testing
