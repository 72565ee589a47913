// Ghostscript run as a program of the host: its arguments as a vector (never a shell), what it
// says on either stream collected, its error lines picked out for a message.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/confined_open.h"

namespace qv::host {

// Runs args (args[0] "gs", found on PATH) with standard input from the null device; answers the
// exit code (128 + signal when killed); both output streams land in `messages`. Throws
// JobError(1) when Ghostscript cannot be started.
int RunGhostscript(const std::vector<std::string>& args, std::string& messages);

// Ghostscript running with its output (-sOutputFile=-) into a pipe that the job reads as it is
// written, its messages into an unnamed temporary file. Destroyed before it ended, it is stopped
// (SIGTERM) and collected; its temporary folder goes with it.
class GhostscriptPipe {
 public:
  // Starts args (args[0] "gs"); throws JobError(1) when it cannot be started.
  explicit GhostscriptPipe(const std::vector<std::string>& args);
  ~GhostscriptPipe();
  GhostscriptPipe(const GhostscriptPipe&) = delete;
  GhostscriptPipe& operator=(const GhostscriptPipe&) = delete;

  // A path that opens the pipe's reading end ("/dev/fd/N").
  std::string path() const;
  // Waits for Ghostscript's end: its exit code (128 + signal when killed) and what it said.
  int Wait(std::string& messages);

 private:
  class Scratch;
  std::unique_ptr<Scratch> scratch_;
  qv::kernel::UniqueFd output_;    // the pipe's reading end
  qv::kernel::UniqueFd messages_;  // the temporary file of its messages
  pid_t pid_ = 0;
};

// Ghostscript's reason in what it said: its error lines ("**** This file requires a password for
// access.", "Error: /syntaxerror in ...") without the banner and the stack dumps, joined with
// "; "; its exit code when it gave none.
std::string GhostscriptReason(const std::string& messages, int exitCode);

// The number of pages of the PDF at `absolutePath` as Ghostscript's PDF interpreter counts them;
// -1 when Ghostscript gives no count. Throws JobError(1) when Ghostscript cannot be started.
int PdfPageCount(const std::string& absolutePath);

}  // namespace qv::host
