// Ghostscript, the real peer that runs the PostScript the plug-in writes.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace qv::testing {

// Whether the interpreter is installed (scripts/deps.sh installs it).
bool HaveGhostscript();

struct GhostscriptRun {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};

// Runs the program with no output device (-dNODISPLAY -dSAFER -dBATCH -dNOPAUSE -q).
GhostscriptRun RunPostScript(std::string_view program);

// Passes when the prolog followed by the fragment runs to its end without an error: the
// program ends by printing a marker, which must appear, and nothing may report "Error".
::testing::AssertionResult RunsInGhostscript(std::string_view prolog, std::string_view fragment);

}  // namespace qv::testing
