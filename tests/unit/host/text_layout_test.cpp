// The text layout beyond Latin-1 and its options: the runs of a line that mixes Courier with
// the fonts of other characters, the embedded subsets, boxes and warnings for characters no
// font has, and cpi, lpi, columns, margins, prettyprint and wrap.
#include "host/text_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/dsc_reader.h"
#include "host/print_job.h"
#include "host/text_fonts.h"

namespace qv::host {
namespace {

// 10 columns (60 pt of Courier 10) and 3 lines (baselines 32, 20 and 8) a page.
constexpr PaperGeometry kSmallPaper{100, 100, 0, 0, 60, 40};
constexpr PaperGeometry kA4{595, 842, 12, 12, 583, 830};

struct LaidOut {
  std::string postscript;
  std::vector<std::vector<std::string>> pages;  // each page's lines, without its opening and closing lines
  std::vector<std::string> warnings;
};

LaidOut LayOut(const std::string& text, const TextOptions& options = {}, const PaperGeometry& paper = kSmallPaper) {
  LaidOut result;
  std::istringstream in(text);
  std::ostringstream out;
  const int count = LayOutText(in, out, paper, "notes.txt", options, &result.warnings);
  result.postscript = out.str();
  std::istringstream postscript(result.postscript);
  DscReader reader(postscript);
  std::string error;
  EXPECT_TRUE(reader.ReadHead(error)) << error;
  DscPage page;
  while (reader.NextPage(page, error)) {
    std::vector<std::string> lines;
    std::istringstream content(page.Content());
    for (std::string line; std::getline(content, line);) {
      if (line != "QVTextDict begin F" && line != "end" && line != "showpage") lines.push_back(line);
    }
    result.pages.push_back(lines);
  }
  EXPECT_EQ(error, "");
  EXPECT_EQ(static_cast<int>(result.pages.size()), count);
  return result;
}

using P = std::vector<std::vector<std::string>>;

TEST(TextLayoutBeyondLatin1, ALineIsCutIntoRunsEachInItsCells) {
  const struct {
    const char* name;
    std::string text;
    P pages;
  } cases[] = {
      {"the euro between Courier runs", "120 \xe2\x82\xac net",
       {{"32.00 N (120 )C<00>G0( net)C F"}}},
      {"Greek letters are one run, a line of Latin-1 alone stays as it was", "\xce\xb1\xce\xb2\xce\xb3\nabc",
       {{"32.00 N <000102>G0 F", "(abc) 20.00 L"}}},
      {"a wide character takes two cells and wraps as a whole", "abcdefghi\xe6\x97\xa5",
       {{"(abcdefghi) 32.00 L", "20.00 N <00>G0 F"}}},
      {"a character no font has is a box in its cell", "a\xf4\x8f\xbf\xbd" "b",
       {{"32.00 N (a)C 1 B (b)C F"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.text.find("\xe6\x97\xa5") != std::string::npos && TextFonts().FontFor(U'\u65E5') < 0) {
      continue;  // no CJK font installed
    }
    EXPECT_EQ(LayOut(c.text).pages, c.pages);
  }
}

TEST(TextLayoutBeyondLatin1, TheFontsAreSubsetsThatGrowWithTheCharactersUsed) {
  const LaidOut latin1 = LayOut("caf\xc3\xa9\n");
  EXPECT_EQ(latin1.postscript.find("QVText-"), std::string::npos) << "a Latin-1 text needs no other font";
  EXPECT_EQ(latin1.postscript.find("QVTextPlaced"), std::string::npos);

  const LaidOut two = LayOut("\xce\xb1\xce\xb2\n");
  std::string greek;
  for (char32_t c = 0x391; c <= 0x3C9; ++c) {
    if (c == 0x3A2) continue;
    greek += static_cast<char>(0xC0 | (c >> 6));
    greek += static_cast<char>(0x80 | (c & 0x3F));
    greek += '\n';
  }
  const LaidOut many = LayOut(greek);
  ASSERT_NE(two.postscript.find("/FontType 42 def"), std::string::npos);
  EXPECT_NE(two.postscript.find("/uni03B1 1 def"), std::string::npos) << "glyph names give PDFs their text";
  // DejaVu Sans Mono's advance is 1233/2048 em: 6.02 pt at 10 pt, 0.02 pt more than a cell.
  EXPECT_NE(two.postscript.find("/U0 [/QVText-0 findfont [10.00 0 0 10.00 0 0] makefont -0.02 -0.01] def"),
            std::string::npos);
  // DejaVu Sans Mono itself is 330 KB; its subset of two glyphs is a few KB, of 48 glyphs more.
  EXPECT_LT(two.postscript.size(), 20000u);
  EXPECT_GT(many.postscript.size(), two.postscript.size() + 5000);
  EXPECT_LT(many.postscript.size(), 80000u);
  EXPECT_TRUE(two.warnings.empty());
}

TEST(TextLayoutBeyondLatin1, MoreThan256CharactersOfOneFontTakeFurtherEncodings) {
  std::string text;
  TextFonts fonts;
  for (char32_t c = 0x370; c < 0x530; ++c) {
    if (fonts.FontFor(c) != 0) continue;
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  const LaidOut laidOut = LayOut(text, {}, kA4);
  EXPECT_NE(laidOut.postscript.find("/QVText-0.1 exch definefont"), std::string::npos);
  EXPECT_NE(laidOut.postscript.find("/U1 [/QVText-0.1 findfont"), std::string::npos);
}

TEST(TextLayoutBeyondLatin1, CharactersNoFontHasAreNamedInOneWarning) {
  const LaidOut laidOut = LayOut("\xf4\x8f\xbf\xbd\xf4\x8f\xbf\xbc\xf4\x8f\xbf\xbd");
  ASSERT_EQ(laidOut.warnings.size(), 1u);
  EXPECT_EQ(laidOut.warnings[0], "no installed font has the characters U+10FFFC, U+10FFFD; printed as boxes");
}

TEST(TextLayoutOptions, CpiLpiColumnsAndMarginsMakeTheLayoutTheNumbersSay) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> options;
    int columns, lines, textColumns;
    double x;
  } cases[] = {
      {"the default: 12 characters an inch, 6 lines", {}, 95, 68, 1, 12},
      // 571 pt across: two text columns of (571 - 12) / 2 = 279.5 pt, 46 cells of 6 pt;
      // 818 pt up for lines 9 pt apart of a 9 pt font: (818 - 9.45) / 9 + 1 = 90.
      {"cpi 12, lpi 8, two columns", {{"cpi", "12"}, {"lpi", "8"}, {"columns", "2"}}, 46, 90, 2, 12},
      {"cpi 10, lpi 6", {{"cpi", "10"}, {"lpi", "6"}}, 79, 68, 1, 12},
      // 595 - 72 - 36 = 487 pt: 81 cells; 842 - 72 - 72 = 698 pt: (698 - 10.5) / 12 + 1 = 58.
      {"margins", {{"page-left", "72"}, {"page-right", "36"}, {"page-top", "72"}, {"page-bottom", "72"}}, 81, 58, 1, 72},
      {"prettyprint leaves two lines for the header", {{"prettyprint", "true"}}, 95, 66, 1, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextOptions options;
    for (const auto& [name, value] : c.options) ASSERT_TRUE(ApplyTextOption(options, name, value));
    const TextLayout layout = TextLayoutFor(kA4, options);
    EXPECT_EQ(layout.columns, c.columns);
    EXPECT_EQ(layout.linesPerPage, c.lines);
    EXPECT_EQ(layout.textColumns, c.textColumns);
    EXPECT_DOUBLE_EQ(layout.x, c.x);
  }
}

TEST(TextLayoutOptions, BadValuesAreRefusedNamingTheOption) {
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"cpi", "0"}, {"cpi", "abc"}, {"cpi", "nan"}, {"lpi", "1e9"}, {"lpi", ""}, {"columns", "0"},
      {"columns", "1.5"}, {"columns", "17"}, {"page-left", "-1"}, {"prettyprint", "maybe"}, {"wrap", "2"},
  };
  for (const auto& c : cases) {
    TextOptions options;
    try {
      ApplyTextOption(options, c.name, c.value);
      ADD_FAILURE() << "accepted " << c.name << "=" << c.value;
    } catch (const JobError& e) {
      EXPECT_EQ(e.exitCode, 2);
      EXPECT_EQ(std::string(e.what()).rfind(std::string("option ") + c.name + "=\"" + c.value + "\"", 0), 0u) << e.what();
    }
  }
  TextOptions options;
  EXPECT_FALSE(ApplyTextOption(options, "Duplex", "None")) << "a PPD feature is not a text option";
  // Margins that leave no room for text.
  ASSERT_TRUE(ApplyTextOption(options, "page-left", "400"));
  ASSERT_TRUE(ApplyTextOption(options, "page-right", "400"));
  EXPECT_THROW(TextLayoutFor(kA4, options), JobError);
}

TEST(TextLayoutOptions, WrapFalseCutsLongLinesAndColumnsFillSideBySide) {
  TextOptions cut;
  cut.wrap = false;
  EXPECT_EQ(LayOut("0123456789ABC\txyz\nnext", cut).pages, (P{{"(0123456789) 32.00 L", "(next) 20.00 L"}}));

  TextOptions two;
  two.columns = 2;
  // 100 pt wide area of 2 columns: (100 - 12) / 2 = 44 pt, 7 cells; the second starts at 56.
  const LaidOut laidOut = LayOut("1\n2\n3\n4\n5\n6\n7", two, {100, 100, 0, 0, 100, 40});
  EXPECT_EQ(laidOut.pages, (P{{"/X 0.00 def", "(1) 32.00 L", "(2) 20.00 L", "(3) 8.00 L", "/X 56.00 def",
                               "(4) 32.00 L", "(5) 20.00 L", "(6) 8.00 L"},
                              {"/X 0.00 def", "(7) 32.00 L"}}));
}

TEST(TextLayoutOptions, PrettyprintHeadsEveryPageWithItsNumberOfAll) {
  ::setenv("SOURCE_DATE_EPOCH", "0", 1);
  ::setenv("TZ", "UTC", 1);
  TextOptions options;
  options.prettyPrint = true;
  // 50 cells across, 3 lines up of which the header takes two.
  const LaidOut laidOut = LayOut("a\nb", options, {300, 100, 0, 0, 300, 40});
  ::unsetenv("SOURCE_DATE_EPOCH");
  ASSERT_EQ(laidOut.pages.size(), 2u);
  EXPECT_EQ(laidOut.pages[0][0], "32.00 N (1970-01-01 00:00    notes.txt          Page 1 of 2)C");
  EXPECT_EQ(laidOut.pages[1][0], "32.00 N (1970-01-01 00:00    notes.txt          Page 2 of 2)C");
  EXPECT_EQ(laidOut.pages[1][1], "(b) 8.00 L");
}

TEST(TextLayout, ATextWithNothingToPrintIsRefused) {
  for (const std::string text : {"", "\xef\xbb\xbf", "\xef\xbb\xbf\n", " \t\n\f\r\n", "\xe2\x80\x8b"}) {
    std::istringstream in(text);
    std::ostringstream out;
    try {
      LayOutText(in, out, kSmallPaper, "x");
      ADD_FAILURE() << "accepted \"" << text << "\"";
    } catch (const JobError& e) {
      EXPECT_EQ(e.exitCode, 2);
      EXPECT_NE(std::string(e.what()).find("nothing to print"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace qv::host
