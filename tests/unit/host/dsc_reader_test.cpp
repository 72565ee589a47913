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

}  // namespace
}  // namespace qv::host
