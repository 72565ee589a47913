/*
 * Builds the argument string for the preview program and checks it from both ends: as exact text,
 * and by splitting it again as the receiving side would. A4Portrait supplies the page settings for
 * both. The quoting table fixes how quotes and backslashes are written, and the final test
 * confirms that awkward names come back unchanged, each as a single argument.
 */
#include "preview/preview_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/shell.h"
#include "platform/text/utf.h"

namespace {

using qv::preview::AppendQuotedArgument;
using qv::preview::PreviewArguments;

DEVMODEW A4Portrait() {
  DEVMODEW dm{};
  std::u16string_view form = u"A4";
  // copy adds no terminator; the zeroed structure provides it.
  form.copy(dm.dmFormName, form.size());
  dm.dmPaperWidth = 2100;
  dm.dmPaperLength = 2970;
  dm.dmOrientation = 1;
  dm.dmCopies = 3;
  dm.dmCollate = 1;
  return dm;
}

TEST(PreviewCommandLineTest, NineOptionsInOrderWithQuotedTextsAndPlainNumbers) {
  EXPECT_EQ(PreviewArguments(u"QV C4550", A4Portrait(), u"WINWORD.EXE", u"Report.docx"),
            u"-printername \"QV C4550\" -papersize \"A4\" -width 2100 -length 2970 -orientation 1 -copies 3 "
            u"-collation 1 -appname \"WINWORD.EXE\" -docname \"Report.docx\"");
  // A form name that fills its field has no terminator; it ends with the field.
  DEVMODEW full = A4Portrait();
  std::fill(std::begin(full.dmFormName), std::end(full.dmFormName), u'F');
  std::u16string line = PreviewArguments(u"P", full, u"a", u"d");
  EXPECT_NE(line.find(u"-papersize \"" + std::u16string(CCHFORMNAME, u'F') + u"\" -width"), std::u16string::npos);
}

TEST(PreviewCommandLineTest, QuotingEscapesQuotesAndTheBackslashesBeforeThem) {
  struct Case {
    std::u16string_view text;
    std::u16string_view quoted;
  };
  // Backslashes directly before a quote are doubled and one more escapes the quote itself, so two
  // before a quote become five. An empty text still gets its pair of quotes, without which the
  // argument would vanish.
  const Case cases[] = {
      {u"", u"\"\""},
      {u"plain", u"\"plain\""},
      {u"a b", u"\"a b\""},
      {u"say \"hi\"", uR"("say \"hi\"")"},
      {uR"(C:\docs\a.txt)", uR"("C:\docs\a.txt")"},  // backslashes before other text stay single
      {uR"(dir\)", uR"("dir\\")"},                   // doubled before the closing quote
      {uR"(a\"b)", uR"("a\\\"b")"},                  // one backslash before a quote: 3 then the quote
      {uR"(a\\"b)", uR"("a\\\\\"b")"},
  };
  for (const Case& c : cases) {
    std::u16string line;
    AppendQuotedArgument(line, c.text);
    EXPECT_EQ(line, c.quoted) << qv::text::ToUtf8(c.text);
  }
}

TEST(PreviewCommandLineTest, EveryNameReachesTheApplicationAsOneArgument) {
  // Names that would end the quoted value or add options if quoted naively.
  const std::u16string_view names[] = {
      u"plain",
      u"Report \"final\".docx",
      u"x\" -printername \"other",
      uR"(ends with backslash\)",
      uR"(ends with two\\)",
      uR"(slash before quote\" -evil)",
      uR"(\\server\share\file name.txt)",
      u"line\nfeed\ttab",
      u"\"",
      u"\\\"\\\\\"",
      u"",
      u"-docname",
      u"%1 $(id) `id` & | ;",
  };
  for (std::u16string_view name : names) {
    // The same name is used for the printer, the application and the document, so it is tried in
    // the first, eighth and ninth option.
    const std::u16string arguments = PreviewArguments(name, A4Portrait(), name, name);
    // The quoted program path comes first, as on a real command line, and takes index 0; its
    // spaces must not split it either.
    const std::vector<std::u16string> split =
        qv::shell::SplitCommandLine(u"\"C:\\Program Files\\QV\\preview.exe\" " + arguments);
    // One program path and nine options with one value each make 19; a name that broke out of its
    // quotes would change the count or shift the entries checked below.
    ASSERT_EQ(split.size(), 19u) << qv::text::ToUtf8(arguments);
    EXPECT_EQ(split[1], u"-printername");
    // The value of option n stands at index 2n, so the application name, eighth in order, is at 16
    // and the document name at 18.
    EXPECT_EQ(split[2], name);
    EXPECT_EQ(split[4], u"A4");
    EXPECT_EQ(split[15], u"-appname");
    EXPECT_EQ(split[16], name);
    EXPECT_EQ(split[17], u"-docname");
    EXPECT_EQ(split[18], name) << qv::text::ToUtf8(arguments);
  }
}

}  // namespace
