// The fragment buffer, the outside-text rules and the test suite's own PJL checker.
#include <gtest/gtest.h>

#include "inject/fragment.h"
#include "inject/outside_text.h"
#include "support/ghostscript.h"
#include "support/pjl_checker.h"

namespace {

using qv::inject::Fragment;

TEST(Fragment, PiecesThatDoNotFitAreLeftOutWhole) {
  Fragment<12> f;  // 11 bytes of text
  EXPECT_TRUE(f.Append("@PJL A\n"));
  EXPECT_FALSE(f.Append("@PJL B\n"));  // would make 14
  EXPECT_TRUE(f.Refused());
  EXPECT_TRUE(f.Format("%s", "1234"));
  EXPECT_EQ(f.view(), "@PJL A\n1234");
  EXPECT_FALSE(f.Format("%d", 5));
  EXPECT_EQ(f.view(), "@PJL A\n1234");
  const size_t mark = 7;
  f.Rollback(mark);
  EXPECT_EQ(f.view(), "@PJL A\n");
  EXPECT_STREQ(f.data(), "@PJL A\n");
}

TEST(OutsideText, PostScriptStringsAndCommentLinesCannotBeBroken) {
  using qv::inject::PostScriptStringBody;
  EXPECT_EQ(PostScriptStringBody("Plain A4"), "Plain A4");
  EXPECT_EQ(PostScriptStringBody("a)b(c\\d"), "a\\)b\\(c\\\\d");
  EXPECT_EQ(PostScriptStringBody(std::string("x\n\r\x7f\x01y", 6)), "x\\012\\015\\177\\001y");
  EXPECT_EQ(PostScriptStringBody("\xc3\xa9"), "\xc3\xa9");
  const struct {
    std::string_view text, line;
  } lines[] = {
      {"Ann\r\n%%EOF\fX", "Ann%%EOFX"},
      {"Q3\x1b%-12345X@PJL SET HOLD=OFF", "Q3%-12345X@PJL SET HOLD=OFF"},  // no UEL
      {std::string_view("a\0b\tc\x7f\x01", 7), "abc"},
      {"x\xc2\x9b" "2Jy\xc2\x85z", "x2Jyz"},  // C1 controls written in UTF-8 (CSI, NEL)
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\x9b" "2J \xe9t\xe9", "?2J ?t?"},  // bytes that are no UTF-8 character
      {"\xc0\x9b|\xe0\x80\x9b|\xed\xa0\x80|\xf4\x90\x80\x80|\xe2\x82", "??|???|???|????|??"},
  };
  for (const auto& l : lines) EXPECT_EQ(qv::inject::DscLineText(l.text), l.line) << l.text;
  ASSERT_TRUE(qv::testing::HaveGhostscript());
  const std::string hostile = "(" + PostScriptStringBody(") pop quit (\\\n") + ") length 14 ne {undefined-name} if";
  EXPECT_TRUE(qv::testing::RunsInGhostscript("", hostile));
}

TEST(OutsideText, PjlValuesAreFilteredForTheEncoding) {
  // 2 is 7bitEncoding: only printable ASCII; 3 is 8bitEncoding: Latin-1 kept, sent as UTF-8.
  EXPECT_EQ(qv::inject::PjlValueText(u"A\"B\n@PJL", 2), "A~B~@PJL");
  EXPECT_EQ(qv::inject::PjlValueText(u"\u00dcber", 3), "\xc3\x9c" "ber");
  EXPECT_EQ(qv::inject::PjlValueText(u"\u00dcber", 2), "~ber");
}

TEST(PjlChecker, AcceptsWellFormedHeadersAndShowsTheLineItRefuses) {
  using qv::testing::AreStrictPjlLines;
  using qv::testing::IsStrictPjlJob;
  EXPECT_TRUE(IsStrictPjlJob("\x1b%-12345X@PJL JOB NAME=\"a b\"\n@PJL SET HOLD=ON\n@PJL SET DUPLICATEJOB = APPEND\n"
                             "@PJL COMMENT \"x; y\"\n@PJL DMINFO ASCIIHEX=\"0400\"\n@PJL USAGE = ACME,9738,,08,01,01\r\n"
                             "@PJL MEDIAWIDTHSENSOR=OFF\n@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS-Adobe-3.0\n"));
  const char* bad[] = {
      "@PJL JOB NAME=\"a\n",                          // value not closed
      "@PJL SET USERNAME=\"a\"b\"\n",                 // quote inside
      "@PJL SET JOBNAME=\"a\x01\"\n",                 // control character
      "@PJL SET HOLD=ON",                             // no LF
      "@PJL SET HOLD=ON\r\n",                         // CR LF outside USAGE
      "@PJL FORMAT DISK\n",                           // unknown command
      "hello\n",                                      // not PJL
  };
  for (const char* line : bad) EXPECT_FALSE(AreStrictPjlLines(line)) << line;
  EXPECT_FALSE(IsStrictPjlJob("@PJL SET HOLD=ON\n"));  // no UEL
  const auto refused = AreStrictPjlLines("@PJL SET HOLD=ON\n@PJL BAD\n");
  EXPECT_NE(std::string(refused.message()).find("@PJL BAD"), std::string::npos);
}

}  // namespace

#include "inject/compact_date.h"

namespace {

TEST(CompactDate, FourteenDigitsWithTwoDigitFields) {
  SYSTEMTIME t{};
  t.wYear = 2012, t.wMonth = 3, t.wDay = 5, t.wHour = 9, t.wMinute = 7, t.wSecond = 3;
  std::string out = "x";
  qv::inject::AppendCompactDateTime(out, t);
  EXPECT_EQ(out, "x20120305090703");
}

}  // namespace
