// The strict PJL checker that every test of the job stream uses on the PJL part of a job.
//
// A job starts with the universal exit language (ESC "%-12345X"), then PJL lines, then the
// PostScript ("%!" at the start of a line, or the line after "@PJL ENTER LANGUAGE=..."). Every
// line is "@PJL", a known command and its well-formed arguments, ending in LF (the USAGE line in
// CR LF); quoted values hold no double quote and no control character. A line the checker
// refuses fails the test and is shown.
#pragma once

#include <string_view>

#include <gtest/gtest.h>

namespace qv::testing {

// The whole job: UEL, PJL lines, then the PostScript (or the end of the job).
::testing::AssertionResult IsStrictPjlJob(std::string_view job);
// PJL lines alone (a fragment of the header, no UEL): every line must pass; an empty text passes.
::testing::AssertionResult AreStrictPjlLines(std::string_view lines);

}  // namespace qv::testing
