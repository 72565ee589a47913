// Booklet sheet sides and the passes of manual duplex, checked against orders worked out by
// hand for booklets that a reader folds and reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/page_index.h"
#include "host/sheet_order.h"

std::string PageIndexProblem(const std::uint8_t* data, std::size_t size);

namespace qv::host {
namespace {

struct BookletCase {
  const char* name;
  int pages;
  bool rightToLeft;
  std::vector<BookletSide> sides;  // {left, right} in printing order
};

const BookletCase kBooklets[] = {
    {"one page", 1, false, {{4, 1}, {2, 3}}},
    {"four pages", 4, false, {{4, 1}, {2, 3}}},
    {"six pages, two blanks", 6, false, {{8, 1}, {2, 7}, {6, 3}, {4, 5}}},
    {"six pages bound on the right", 6, true, {{1, 8}, {7, 2}, {3, 6}, {5, 4}}},
    {"twelve pages", 12, false, {{12, 1}, {2, 11}, {10, 3}, {4, 9}, {8, 5}, {6, 7}}},
    {"nine pages, three blanks", 9, false, {{12, 1}, {2, 11}, {10, 3}, {4, 9}, {8, 5}, {6, 7}}},
    {"no pages", 0, false, {}},
};

TEST(BookletOrder, SidesOfEachSheetCarryThePagesThatFoldIntoReadingOrder) {
  for (const BookletCase& c : kBooklets) {
    SCOPED_TRACE(c.name);
    const std::vector<BookletSide> sides = BookletSides(c.pages, c.rightToLeft);
    ASSERT_EQ(sides.size(), c.sides.size());
    for (size_t i = 0; i < sides.size(); ++i) {
      EXPECT_EQ(sides[i], c.sides[i]) << "side " << i + 1 << ": " << sides[i].left << "," << sides[i].right;
    }
    EXPECT_EQ(BookletSheets(c.pages) * 2, static_cast<int>(sides.size()));
  }
}

// Folding the sheets in printing order and reading the booklet gives 1, 2, 3 ... for every size:
// the left of the front of the outer sheet is the last page, then the spreads run inwards.
TEST(BookletOrder, FoldedSheetsReadInPageOrder) {
  for (int pages = 1; pages <= 40; ++pages) {
    const std::vector<BookletSide> sides = BookletSides(pages, false);
    const int sheets = BookletSheets(pages);
    std::vector<int> read;
    read.push_back(sides[0].right);  // the cover
    for (int s = 0; s < sheets; ++s) {  // spreads of the first half of the booklet
      read.push_back(sides[static_cast<size_t>(2 * s + 1)].left);
      read.push_back(s + 1 < sheets ? sides[static_cast<size_t>(2 * s + 2)].right
                                    : sides[static_cast<size_t>(2 * s + 1)].right);
    }
    for (int s = sheets - 1; s >= 0; --s) {  // and back out
      if (s + 1 < sheets) {
        read.push_back(sides[static_cast<size_t>(2 * s + 2)].left);
        read.push_back(sides[static_cast<size_t>(2 * s + 1)].right);
      }
    }
    read.push_back(sides[0].left);  // the back cover
    for (size_t i = 0; i < read.size(); ++i) ASSERT_EQ(read[i], static_cast<int>(i) + 1) << pages << " pages";
  }
}

struct PassCase {
  const char* name;
  int sides;
  bool backsFromLast;
  std::vector<int> fronts, backs;
};

const PassCase kPasses[] = {
    {"four sides, backs from the last sheet", 4, true, {1, 3}, {4, 2}},
    {"four sides, backs from the first sheet", 4, false, {1, 3}, {2, 4}},
    {"five sides: a blank back for the last sheet", 5, true, {1, 3, 5}, {6, 4, 2}},
    {"one side", 1, false, {1}, {2}},
    {"none", 0, true, {}, {}},
};

TEST(ManualDuplexOrder, FrontsFirstThenTheBacksInTheOrderAsked) {
  for (const PassCase& c : kPasses) {
    SCOPED_TRACE(c.name);
    const DuplexPasses passes = ManualDuplexPasses(c.sides, c.backsFromLast);
    EXPECT_EQ(passes.fronts, c.fronts);
    EXPECT_EQ(passes.backs, c.backs);
  }
}

// Pages read again by their offsets are the pages of the streamed reading, in any order, with
// CR LF line ends and an embedded document whose own "%%Page:" does not start a page.
TEST(PageIndex, ReadsPagesAgainInAnyOrder) {
  const std::string document =
      "%!PS-Adobe-3.0\r\n%%Pages: 3\r\n%%EndComments\r\n/p {} def\r\n"
      "%%Page: one 1\r\n%%BeginPageSetup\r\nsetup1\r\n%%EndPageSetup\r\nbody1\r\n"
      "%%Page: two 2\r\n%%BeginDocument: x.eps\r\n%%Page: inner 1\r\ninner\r\n%%EndDocument\r\nbody2\r\n"
      "%%Page: three 3\r\nbody3\r\n%%Trailer\r\nend\r\n%%EOF\r\n";
  std::istringstream in(document);
  const PageIndex index(in);
  ASSERT_EQ(index.pages(), 3);
  std::istringstream again(document);
  DscReader reader(again);
  std::string error;
  ASSERT_TRUE(reader.ReadHead(error)) << error;
  std::vector<DscPage> streamed(3);
  for (DscPage& page : streamed) ASSERT_TRUE(reader.NextPage(page, error)) << error;
  for (const int number : {3, 1, 2}) {
    DscPage page;
    ASSERT_TRUE(index.Read(in, number, page, error)) << error;
    const DscPage& expected = streamed[static_cast<size_t>(number - 1)];
    EXPECT_EQ(page.label, expected.label);
    EXPECT_EQ(page.setup, expected.setup);
    EXPECT_EQ(page.Content(), expected.Content());
  }
  DscPage page;
  EXPECT_FALSE(index.Read(in, 4, page, error));
  EXPECT_FALSE(error.empty());
}

// The fuzz target's seeds: the index and the streamed reader agree on each.
TEST(PageIndex, AgreesWithTheStreamedReaderOnTheFuzzSeeds) {
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QV_PAGE_INDEX_SEED_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(PageIndexProblem(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
        << entry.path().filename();
    ++seeds;
  }
  EXPECT_GT(seeds, 0);
}

}  // namespace
}  // namespace qv::host
