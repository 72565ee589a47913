// The watermark's invocation at the end of each page: the plain line, the booklet halves by the
// tables, the half flags and manual duplex, and the first-page-only rule.
#include "watermark/placement.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "device_state/oem_pdev.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "support/bytes.h"
#include "support/fake_core_driver.h"
#include "support/ghostscript.h"

namespace {

using qv::testing::FakeDevice;
using qv::testing::FakeDriverPS;

// One run of the procedures for each half and angle, each ending with a blank.
const std::string P1 = "QVDrawWaterMarkFirst QVWMAngleForPortrait QVWatermarklast QvwatermarkPosition1 Qvwatermarkshow ";
const std::string P2 = "QVDrawWaterMarkFirst QVWMAngleForPortrait QVWatermarklast QvwatermarkPosition2 Qvwatermarkshow ";
const std::string L1 = "QVDrawWaterMarkFirst QVWMAngleForLandscape QVWatermarklast QvwatermarkPosition1 Qvwatermarkshow ";
const std::string L2 = "QVDrawWaterMarkFirst QVWMAngleForLandscape QVWatermarklast QvwatermarkPosition2 Qvwatermarkshow ";
// A run without its final blank, and a blank in front of one.
std::string Bare(const std::string& run) { return run.substr(0, run.size() - 1); }
std::string Sp(const std::string& run) { return " " + run; }

const std::string kPlainPortrait = "QVDrawWaterMarkFirst QVWMAngleForPortrait QVWatermarklast\r\n";
const std::string kPlainLandscape = "QVDrawWaterMarkFirst QVWMAngleForLandscape QVWatermarklast\r\n";

// A page of a job that carries a watermark: page 1 of 10, portrait, nothing shown yet.
class PlacementTest : public ::testing::Test {
 protected:
  PlacementTest() {
    device_.devobj.pdevOEM = pdev_.get();
    pdev_->pOEMHelp = &driver_;
    pdev_->pDM = devmode_.get();
    pdev_->sPageKind = 1;
    pdev_->iSpoolDatatype = 1;
    pdev_->dwDocPageCount = 10;
    pdev_->dwPageNumber = 1;
    devmode_->wmEnabled = 1;
  }

  // The bytes of the invocation, nullopt when nothing was written; every line is one write.
  std::optional<std::string> Invocation() {
    driver_.spooled.clear();
    driver_.spoolWrites = 0;
    qv::watermark::WriteWatermarkInvocation(&device_.devobj, &driver_, devmode_.get());
    if (driver_.spoolWrites == 0) return std::nullopt;
    EXPECT_EQ(driver_.spoolWrites, 1);
    return driver_.spooled;
  }

  FakeDriverPS driver_;
  FakeDevice device_;
  std::unique_ptr<OEMPDev> pdev_ = std::make_unique<OEMPDev>();
  std::unique_ptr<OEMDevMode> devmode_ = std::make_unique<OEMDevMode>();
};

TEST_F(PlacementTest, WithoutBookletThePageKindChoosesThePlainLine) {
  const struct {
    SHORT kind;
    std::optional<std::string> line;
  } cases[] = {{1, kPlainPortrait}, {2, kPlainLandscape}, {0, std::nullopt}, {3, std::nullopt}};
  for (const auto& c : cases) {
    pdev_->sPageKind = c.kind;
    EXPECT_EQ(Invocation(), c.line) << "page kind " << c.kind;
  }
  EXPECT_EQ(qv::watermark::WriteBookletInvocationPortrait(&device_.devobj, &driver_, devmode_.get()), 0);
  EXPECT_EQ(qv::watermark::WriteBookletInvocationLandscape(&device_.devobj, &driver_, devmode_.get()), 0);
  EXPECT_EQ(driver_.spoolWrites, 0);
}

TEST_F(PlacementTest, MissingDeviceStateWritesNothing) {
  SetLastError(0);
  qv::watermark::WriteWatermarkInvocation(&device_.devobj, &driver_, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  SetLastError(0);
  devmode_->booklet = 1;
  EXPECT_EQ(qv::watermark::WriteBookletInvocationPortrait(nullptr, &driver_, devmode_.get()), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  FakeDevice noState;
  SetLastError(0);
  EXPECT_EQ(qv::watermark::WriteBookletInvocationLandscape(&noState.devobj, &driver_, devmode_.get()), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(driver_.spoolWrites, 0);
  // With booklet printing the writer answers 1, also for a line of CR LF alone.
  pdev_->dwPageFlags = 0;
  pdev_->dwDocPageCount = 12;
  EXPECT_EQ(qv::watermark::WriteBookletInvocationPortrait(&device_.devobj, &driver_, devmode_.get()), 1);
  EXPECT_BYTES("\r\n", driver_.spooled);
}

// The booklet table: a last sheet with 1 to 3 blank pages. Expected lines by page kind
// (1 portrait, 2 landscape) and side (sSideIndicator 1, or 2 for any other side).
TEST_F(PlacementTest, BookletHalvesByBlankPagesAndSidesShown) {
  const std::string bothP1 = P1 + Sp(P2), bothP2 = P1 + Sp(L2);
  const std::string bothL1 = L1 + Sp(P2), bothL2 = L1 + Sp(L2);
  constexpr DWORD kAny = 5;  // a count no row names
  const struct {
    DWORD pages;  // N: 7 leaves 1 blank, 10 leaves 2, 5 and 1 leave 3
    DWORD combined, booklet, shown;
    std::string portrait1, portrait2, landscape1, landscape2;
  } cases[] = {
      {7, 0, 1, 0, P1, P1, L1, L1},
      {7, 0, 1, kAny, bothP1, bothP2, bothL1, bothL2},
      {7, 0, 2, 0, P2, P2, L2, L2},
      {7, 0, 2, kAny, bothP1, bothP2, bothL1, bothL2},
      {7, 1, 1, 0, bothP1, bothP2, bothL1, bothL2},
      {7, 1, 1, 1, Sp(P1), Sp(P1), L1, L1},
      {7, 1, 1, kAny, bothP1, bothP2, bothL1, bothL2},
      {7, 1, 2, 0, bothP1, bothP2, bothL1, bothL2},
      {7, 1, 2, 1, Sp(Bare(P2)), Sp(Bare(P2)), L2, L2},
      {7, 1, 2, kAny, bothP1, bothP2, bothL1, bothL2},
      // 10 pages, no combined media, booklet 1: first side position 1, second position 2.
      {10, 0, 1, 0, P1, P1, L1, L1},
      {10, 0, 1, 1, P2, P2, L2, L2},
      {10, 0, 1, 2, bothP1, bothP2, bothL1, bothL2},
      {10, 0, 2, 0, P2, P2, L2, L2},
      {10, 0, 2, 1, P1, P1, L1, L1},
      {10, 0, 2, kAny, bothP1, bothP2, bothL1, bothL2},
      {10, 1, 1, 0, P2, P2, L2, L2},
      {10, 1, 1, 1, Sp(P1), Sp(P1), L1, L1},
      {10, 1, 1, kAny, P1 + Sp(Bare(P2)), P1 + Sp(Bare(L2)), bothL1, bothL2},
      {10, 1, 2, 0, P1, P1, L1, L1},
      {10, 1, 2, 1, Sp(Bare(P2)), Sp(Bare(P2)), L2, L2},
      {10, 1, 2, kAny, P1 + Sp(Bare(P2)), P1 + Sp(Bare(L2)), bothL1, bothL2},
      // A document of one page is asked before the count (1 would choose otherwise).
      {1, 0, 1, 1, P1, P1, L1, L1},
      {5, 0, 1, 0, P1, P1, L1, L1},
      {5, 0, 1, 1, P2, P2, L1, L1},
      {5, 0, 1, 2, P1, P1, L1, L1},
      {5, 0, 1, kAny, bothP1, bothP2, bothL1, bothL2},
      {1, 0, 2, 1, P2, P2, L2, L2},
      {5, 0, 2, 0, P2, P2, L2, L2},
      {5, 0, 2, 1, P1, P1, L1, L1},
      {5, 0, 2, 2, P2, P2, L2, L2},
      {5, 0, 2, kAny, bothP1, bothP2, bothL1, bothL2},
      {1, 1, 1, 1, P2, P2, L2, L2},
      {5, 1, 1, 0, P2, P2, L2, L2},
      {5, 1, 1, 1, Sp(P1), Sp(P1), L1, L1},
      {5, 1, 1, 2, bothP1, bothP2, bothL1, bothL2},
      {5, 1, 1, 3, Sp(P1), Sp(P1), L1, L1},
      {5, 1, 1, kAny, bothP1, bothP2, bothL1, bothL2},
      {1, 1, 2, 1, P1, P1, L1, L1},
      {5, 1, 2, 0, P1, P1, L1, L1},
      {5, 1, 2, 1, P2, P2, L2, L2},
      {5, 1, 2, 2, bothP1, bothP2, bothL1, bothL2},
      {5, 1, 2, 3, P2, P2, L2, L2},
      {5, 1, 2, kAny, bothP1, bothP2, bothL1, L1 + Sp(Bare(L2))},
  };
  for (const auto& c : cases) {
    pdev_->dwDocPageCount = c.pages;
    pdev_->dwPageCount = c.shown;
    devmode_->combinedMediaEmf = c.combined;
    devmode_->booklet = c.booklet;
    const struct {
      SHORT kind, side;
      const std::string& line;
    } pages[] = {{1, 1, c.portrait1}, {1, 2, c.portrait2}, {2, 1, c.landscape1}, {2, 2, c.landscape2}};
    for (const auto& p : pages) {
      pdev_->sPageKind = p.kind;
      pdev_->sSideIndicator = p.side;
      EXPECT_EQ(Invocation(), p.line + "\r\n") << "N " << c.pages << " combined " << c.combined << " booklet "
                                               << c.booklet << " shown " << c.shown << " kind " << p.kind
                                               << " side " << p.side;
    }
  }
}

// A full last sheet: the page record's half flags (2 first half, 1 second half) decide.
TEST_F(PlacementTest, FullLastSheetFollowsTheHalfFlags) {
  const struct {
    SHORT kind;
    DWORD booklet, firstPageOnly, flags;
    SHORT side;
    std::string line;
  } cases[] = {
      {1, 1, 0, 3, 2, P1 + Sp(L2)},  // a 12-page booklet, both halves, side 2
      {1, 1, 0, 3, 1, P1 + Sp(P2)},
      {1, 1, 0, 2, 2, P1},
      {1, 1, 0, 1, 1, Sp(P2)},
      {1, 1, 0, 0, 1, ""},
      {1, 1, 1, 3, 1, P1},
      {1, 2, 0, 3, 2, P1 + Sp(L2)},
      {1, 2, 1, 3, 1, P2},
      {1, 2, 1, 3, 2, L2},
      {1, 2, 1, 2, 1, ""},
      {2, 1, 0, 3, 1, L1 + Sp(Bare(P2))},
      {2, 1, 0, 3, 2, L1 + L2},
      {2, 1, 0, 1, 2, L2},
      {2, 1, 1, 3, 1, L1},
      {2, 2, 0, 3, 1, L1 + Sp(Bare(P2))},
      {2, 2, 1, 3, 1, P2},
      {2, 2, 1, 1, 2, L2},
  };
  pdev_->dwDocPageCount = 12;
  for (const auto& c : cases) {
    pdev_->sPageKind = c.kind;
    devmode_->booklet = c.booklet;
    devmode_->wmFirstPageOnly = c.firstPageOnly;
    pdev_->dwPageFlags = c.flags;
    pdev_->sSideIndicator = c.side;
    EXPECT_EQ(Invocation(), c.line + "\r\n") << "kind " << c.kind << " booklet " << c.booklet << " first only "
                                             << c.firstPageOnly << " flags " << c.flags << " side " << c.side;
  }
}

// Manual duplex: the page numbers on the halves (dwPageRec28 first, dwPageRec24 second) decide.
TEST_F(PlacementTest, ManualDuplexBookletByThePagesOnTheHalves) {
  const struct {
    SHORT kind;
    DWORD firstPageOnly, first, second;
    SHORT side;
    BOOL forMedia;  // manual duplex forced by the media instead of chosen
    std::string line;
  } cases[] = {
      {1, 0, 11, 2, 1, 0, P2},  // the first half holds page N + 1, a blank filler
      {2, 0, 11, 2, 1, 0, L2},
      {1, 0, 3, 11, 1, 0, P1},
      {2, 0, 3, 11, 1, 0, L1},
      {1, 0, 3, 4, 1, 0, P1 + Sp(P2)},
      {1, 0, 3, 4, 2, 0, P1 + L2},
      {2, 0, 3, 4, 1, 0, L1 + Sp(P2)},
      {2, 0, 3, 4, 2, 0, L1 + L2},
      {1, 1, 1, 8, 1, 0, P1},
      {2, 1, 1, 8, 1, 0, L1},
      {1, 1, 8, 1, 1, 0, P2},
      {2, 1, 8, 1, 1, 0, L2},
      {1, 1, 1, 1, 1, 0, P2},
      {1, 1, 3, 4, 1, 0, ""},
      {1, 0, 11, 2, 1, 1, P2},
  };
  devmode_->booklet = 1;
  for (const auto& c : cases) {
    pdev_->sPageKind = c.kind;
    devmode_->wmFirstPageOnly = c.firstPageOnly;
    devmode_->manualDuplex = c.forMedia ? 0 : 1;
    pdev_->bManualDuplexForMedia = c.forMedia;
    pdev_->dwPageRec28 = c.first;
    pdev_->dwPageRec24 = c.second;
    pdev_->sSideIndicator = c.side;
    EXPECT_EQ(Invocation(), c.line + "\r\n") << "kind " << c.kind << " first only " << c.firstPageOnly << " halves "
                                             << c.first << "/" << c.second << " side " << c.side;
  }
}

// A first-page-only watermark: later pages get nothing unless booklet is 2, where the booklet
// rules decide (with combined media, by the pages shown and the first and last page).
TEST_F(PlacementTest, FirstPageOnly) {
  const struct {
    const char* name;
    DWORD booklet, combined;
    DWORD page, shown;
    SHORT kind, side;
    std::optional<std::string> line;
  } cases[] = {
      {"plain, page 1", 0, 0, 1, 0, 1, 1, kPlainPortrait},
      {"plain, page 2", 0, 0, 2, 1, 1, 1, std::nullopt},
      {"booklet 1, page 2", 1, 0, 2, 1, 1, 1, std::nullopt},
      {"booklet 2, later side", 2, 0, 2, 1, 1, 1, "\r\n"},
      {"booklet 2, first side", 2, 0, 2, 0, 1, 1, P2 + "\r\n"},  // the table: 2 blanks, nothing shown
      {"combined, a side other than the second", 2, 1, 1, 0, 1, 1, "\r\n"},
      {"combined, booklet 1, page 1", 1, 1, 1, 1, 1, 2, P1 + "\r\n"},
      {"combined, booklet 1, landscape", 1, 1, 1, 1, 2, 1, L1 + "\r\n"},
      {"combined, booklet 2, last page, side 1", 2, 1, 10, 1, 1, 1, P2 + "\r\n"},
      {"combined, booklet 2, last page, side 2", 2, 1, 10, 1, 2, 2, L2 + "\r\n"},
      {"combined, middle page: the table", 2, 1, 5, 1, 1, 1, Sp(Bare(P2)) + "\r\n"},
  };
  devmode_->wmFirstPageOnly = 1;
  for (const auto& c : cases) {
    devmode_->booklet = c.booklet;
    devmode_->combinedMediaEmf = c.combined;
    pdev_->dwPageNumber = c.page;
    pdev_->dwPageCount = c.shown;
    pdev_->sPageKind = c.kind;
    pdev_->sSideIndicator = c.side;
    EXPECT_EQ(Invocation(), c.line) << c.name;
  }
}

// Every line runs in Ghostscript against stand-ins of the page's procedures: each name is
// defined, and the runs leave no operand and no graphics state behind.
TEST_F(PlacementTest, LinesRunInGhostscript) {
  constexpr std::string_view kProlog =
      "/qvruns 0 def /qvopen 0 def\n"
      "/QVDrawWaterMarkFirst { /qvruns qvruns 1 add def } def\n"
      "/QVWMAngleForPortrait { /QVWMAngle 53 def } def\n"
      "/QVWMAngleForLandscape { /QVWMAngle 143 def } def\n"
      "/QvwatermarkPosition1 { 0 200 translate } def\n"
      "/QvwatermarkPosition2 { 0 -200 translate } def\n"
      "/Qvwatermarkshow { QVWMAngle rotate grestore /qvopen qvopen 1 sub def } def\n";
  constexpr std::string_view kPlainLast = "/QVWatermarklast { gsave QVWMAngle rotate grestore } def\n";
  constexpr std::string_view kBookletLast = "/QVWatermarklast { gsave /qvopen qvopen 1 add def } def\n";

  std::string plain = *Invocation();
  pdev_->sPageKind = 2;
  plain += *Invocation();
  EXPECT_TRUE(qv::testing::RunsInGhostscript(std::string(kProlog) + std::string(kPlainLast),
                                             plain + "qvruns 2 ne { runs-missing } if count 0 ne { stack-left } if"));

  // Booklet lines with both halves, the bare and spaced forms and manual duplex.
  std::string booklet;
  devmode_->booklet = 1;
  devmode_->combinedMediaEmf = 1;
  pdev_->dwDocPageCount = 10;
  pdev_->dwPageCount = 5;
  pdev_->sPageKind = 1;
  pdev_->sSideIndicator = 2;
  booklet += *Invocation();  // P1 +L2'
  pdev_->sPageKind = 2;
  pdev_->sSideIndicator = 1;
  booklet += *Invocation();  // L1 +P2
  devmode_->manualDuplex = 1;
  pdev_->dwPageRec28 = 3;
  pdev_->dwPageRec24 = 4;
  pdev_->sSideIndicator = 2;
  booklet += *Invocation();  // L1 L2
  EXPECT_TRUE(qv::testing::RunsInGhostscript(
      std::string(kProlog) + std::string(kBookletLast),
      booklet + "qvruns 6 ne { runs-missing } if qvopen 0 ne { gsave-left } if count 0 ne { stack-left } if"));
}

}  // namespace
