// Ghostscript run as a program of the host: its arguments as a vector (never a shell), what it
// says on either stream collected, its error lines picked out for a message.
#pragma once

#include <string>
#include <vector>

namespace qv::host {

// Runs args (args[0] "gs", found on PATH) with standard input from the null device; answers the
// exit code (128 + signal when killed); both output streams land in `messages`. Throws
// JobError(1) when Ghostscript cannot be started.
int RunGhostscript(const std::vector<std::string>& args, std::string& messages);

// Ghostscript's reason in what it said: its error lines ("**** This file requires a password for
// access.", "Error: /syntaxerror in ...") without the banner and the stack dumps, joined with
// "; "; its exit code when it gave none.
std::string GhostscriptReason(const std::string& messages, int exitCode);

// The number of pages of the PDF at `absolutePath` as Ghostscript's PDF interpreter counts them;
// -1 when Ghostscript gives no count. Throws JobError(1) when Ghostscript cannot be started.
int PdfPageCount(const std::string& absolutePath);

}  // namespace qv::host
