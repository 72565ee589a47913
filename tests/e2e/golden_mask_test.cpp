// The golden streams' mask: each run-dependent value is masked in its own line and nowhere else.
#include <gtest/gtest.h>

#include <string>

#include "golden_mask.h"
#include "support/bytes.h"

namespace qv::testing {
namespace {

struct MaskCase {
  std::string line;
  std::string masked;  // "" when the line stays as it is
};

TEST(GoldenMask, MasksOnlyTheRunDependentValueOfItsLine) {
  const MaskCase cases[] = {
      {"@PJL SET JOBATTR=\"JobAcct4=20261218034750\"", "@PJL SET JOBATTR=\"JobAcct4=<submitted YYYYMMDDhhmmss>\""},
      {"@PJL SET JOBATTR=\"JobAcct5=c8072c98-793f-4f0d-9681-3403bf7574d9\"",
       "@PJL SET JOBATTR=\"JobAcct5=<job uuid>\""},
      {"@PJL SET TIMESTAMP=\"20120305090703\"", "@PJL SET TIMESTAMP=\"<submitted YYYYMMDDhhmmss>\""},
      {"@PJL SET TIMESTAMP=\"4f548237\"", "@PJL SET TIMESTAMP=\"<now, hexadecimal seconds>\""},
      {"@PJL DMINFO ASCIIHEX=\"0400040101020D101001153230323631323138303334373530\"",
       "@PJL DMINFO ASCIIHEX=\"0400040101020D10100115<submitted as 28 hexadecimal digits>\""},
      {"@PJL COMMENT \"Username: alice; App Filename: report.ps; 12-18-2026\"",
       "@PJL COMMENT \"Username: alice; App Filename: report.ps; <submitted M-D-YYYY>\""},
      {"@PJL COMMENT \"Username: alice; App Filename: report.ps; 3-5-2012\"",
       "@PJL COMMENT \"Username: alice; App Filename: report.ps; <submitted M-D-YYYY>\""},
      // The same shapes as another value, or in another place, are the job's own.
      {"@PJL SET JOBATTR=\"JobAcct1=20261218034750\"", ""},
      {"@PJL SET JOBATTR=\"JobAcct2=c8072c98-793f-4f0d-9681-3403bf7574d9\"", ""},
      {"@PJL SET HOLDKEY=\"20261218034750\"", ""},
      {"@PJL SET JOBNAME=\"4f548237\"", ""},
      {"(@PJL SET JOBATTR=\"JobAcct4=20261218034750\") show", ""},
      {"%%Title: 12-18-2026", ""},
      // A value of another form is left for the comparison to show.
      {"@PJL SET JOBATTR=\"JobAcct4=2026121803475\"", ""},
      {"@PJL SET JOBATTR=\"JobAcct5=C8072C98-793F-4F0D-9681-3403BF7574D9\"", ""},
      {"@PJL SET JOBATTR=\"JobAcct4=20261218034750\" ", ""},
  };
  for (const MaskCase& c : cases) {
    const std::string expected = c.masked.empty() ? c.line : c.masked;
    EXPECT_BYTES(expected + "\n", MaskRunDependentValues(c.line + "\n"));
  }
}

TEST(GoldenMask, KeepsEveryOtherByteOfTheStream) {
  using namespace std::string_literals;
  const std::string job =
      "\x1b%-12345X@PJL JOB NAME=\"r\"\n@PJL SET JOBATTR=\"JobAcct4=20120305090703\"\n%!PS\r\n(a)\r\n\x00\xff\x1b%-12345X"s;
  const std::string masked =
      "\x1b%-12345X@PJL JOB NAME=\"r\"\n@PJL SET JOBATTR=\"JobAcct4=<submitted YYYYMMDDhhmmss>\"\n%!PS\r\n(a)\r\n"
      "\x00\xff\x1b%-12345X"s;
  EXPECT_BYTES(masked, MaskRunDependentValues(job));
  EXPECT_BYTES("", MaskRunDependentValues(""));
  EXPECT_BYTES("\n\n", MaskRunDependentValues("\n\n"));
}

}  // namespace
}  // namespace qv::testing
