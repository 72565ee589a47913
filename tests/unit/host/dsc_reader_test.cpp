#include "host/dsc_reader.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qv::host {
namespace {

constexpr const char* kDocument =
    "%!PS-Adobe-3.0\r\n"
    "%%Title: Quarterly report\r\n"
    "%%Creator: Writer\r\n"
    "%%Pages: (atend)\r\n"
    "%%DocumentMedia: A4 595 842 0 () ()\r\n"
    "%%EndComments\r\n"
    "%%BeginProlog\n"
    "/S { show } def\n"
    "%%EndProlog\n"
    "%%BeginSetup\n"
    "/Courier findfont 10 scalefont setfont\n"
    "%%EndSetup\n"
    "%%Page: i 1\n"
    "%%BeginPageSetup\n"
    "/pagelevel save def\n"
    "%%EndPageSetup\n"
    "72 72 moveto (one) S showpage\n"
    "%%Page: 2 2\n"
    "%%BeginDocument: figure.eps\n"
    "%%Page: 1 1\n"
    "0 0 moveto\n"
    "%%EndDocument\n"
    "(two) S showpage\n"
    "%%Trailer\n"
    "%%Pages: 2\n"
    "end\n"
    "%%EOF\n";

TEST(DscReader, ReadsHeadPagesAndTrailerOneAtATime) {
  std::istringstream in(kDocument);
  DscReader reader(in);
  std::string error;
  ASSERT_TRUE(reader.ReadHead(error)) << error;
  EXPECT_EQ(reader.header().version, "PS-Adobe-3.0");
  EXPECT_EQ(reader.header().title, "Quarterly report");
  EXPECT_EQ(reader.header().pages, -1);
  ASSERT_EQ(reader.header().otherComments.size(), 1u);
  EXPECT_EQ(reader.prolog(), "/S { show } def\n");
  EXPECT_EQ(reader.setup(), "/Courier findfont 10 scalefont setfont\n");

  DscPage page;
  ASSERT_TRUE(reader.NextPage(page, error));
  EXPECT_EQ(page.label, "i");
  EXPECT_EQ(page.ordinal, "1");
  EXPECT_EQ(page.setup, "/pagelevel save def\n");
  EXPECT_EQ(page.content, "72 72 moveto (one) S showpage\n");
  ASSERT_TRUE(reader.NextPage(page, error));
  EXPECT_EQ(page.label, "2");
  // The embedded document's own page comment belongs to it.
  EXPECT_EQ(page.content, "%%BeginDocument: figure.eps\n%%Page: 1 1\n0 0 moveto\n%%EndDocument\n(two) S showpage\n");
  EXPECT_FALSE(reader.NextPage(page, error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(reader.pagesRead(), 2);
  EXPECT_EQ(reader.trailer(), "end\n");
}

TEST(DscReader, RefusesWhatIsNotDscPostScript) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"%PDF-1.7\n", "first line"},
      {"", "first line"},
      {"%!PS-Adobe-3.0\n%%EndComments\n/x 1 def\nshowpage\n", "no \"%%Page:\""},
      {"%!PS\n%%Page: 1 1\nshowpage\n", "first line"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    DscReader reader(in);
    std::string error;
    EXPECT_FALSE(reader.ReadHead(error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// The reader reads in blocks of 256 KB: lines that cross a block's end, a line longer than a
// block, a CRLF split between two blocks and a last line without its line end come out whole.
TEST(DscReader, LinesAcrossBlocksComeOutWhole) {
  std::string document = "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n";
  std::string expected;
  for (int line = 0; document.size() < 600 * 1024; ++line) {
    const std::string text = "(line " + std::to_string(line) + ") show";
    document += text + (line % 2 ? "\r\n" : "\n");
    expected += text + "\n";
  }
  const std::string longLine = "(" + std::string(700 * 1024, 'x') + ") show";
  document += longLine + "\r\n%%Page: 2 2\nlast line without line end";
  expected += longLine + "\n";
  for (size_t crAt : {size_t{256 * 1024 - 1}, size_t{256 * 1024}}) {
    // A CR that is the last byte of a block and its LF the first byte of the next.
    std::string shifted = document;
    const size_t at = shifted.find("\r\n", crAt - 200);
    shifted.insert(shifted.find("%%Page: 1 1"), std::string(crAt - at - 1, ' ') + "\n");
    ASSERT_EQ(shifted.substr(crAt, 2), "\r\n");
    std::istringstream in(shifted);
    DscReader reader(in);
    std::string error;
    ASSERT_TRUE(reader.ReadHead(error)) << error;
    DscPage page;
    ASSERT_TRUE(reader.NextPage(page, error));
    EXPECT_TRUE(page.content == expected) << "first page differs, size " << page.content.size();
    ASSERT_TRUE(reader.NextPage(page, error));
    EXPECT_EQ(page.content, "last line without line end\n");
    EXPECT_FALSE(reader.NextPage(page, error));
    EXPECT_EQ(error, "");
  }
}

}  // namespace
}  // namespace qv::host
