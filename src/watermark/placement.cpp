#include "watermark/placement.h"

#include <cstdint>
#include <string_view>

#include "device_state/oem_pdev.h"
#include "inject/device_facts.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::watermark {
namespace {

using qv::inject::PDevOf;

enum class Form { kPortrait, kLandscape };

constexpr std::string_view kPlainPortrait = "QVDrawWaterMarkFirst QVWMAngleForPortrait QVWatermarklast\r\n";
constexpr std::string_view kPlainLandscape = "QVDrawWaterMarkFirst QVWMAngleForLandscape QVWatermarklast\r\n";

// Booklet cells are written in tokens: P (portrait angle) or L (landscape angle) and the
// position 1 or 2 name one run of the procedures, which ends with a blank; a leading "+" adds a
// blank before it, a trailing "'" leaves its own blank out. Tokens in a cell are separated by
// spaces that are not written: "P1 +L2" is P1, a blank, L2.
constexpr std::string_view kRunPortrait1 =
    "QVDrawWaterMarkFirst QVWMAngleForPortrait QVWatermarklast QvwatermarkPosition1 Qvwatermarkshow ";
constexpr std::string_view kRunPortrait2 =
    "QVDrawWaterMarkFirst QVWMAngleForPortrait QVWatermarklast QvwatermarkPosition2 Qvwatermarkshow ";
constexpr std::string_view kRunLandscape1 =
    "QVDrawWaterMarkFirst QVWMAngleForLandscape QVWatermarklast QvwatermarkPosition1 Qvwatermarkshow ";
constexpr std::string_view kRunLandscape2 =
    "QVDrawWaterMarkFirst QVWMAngleForLandscape QVWatermarklast QvwatermarkPosition2 Qvwatermarkshow ";

// A cell whose text depends on the page record's side: the first when sSideIndicator is 1.
struct Cell {
  std::string_view side1;
  std::string_view otherSides;
};
constexpr Cell Same(std::string_view tokens) { return {tokens, tokens}; }
constexpr Cell BySide(std::string_view side1, std::string_view otherSides) { return {side1, otherSides}; }

// Both halves: the first in the sheet's own orientation, the second by the side.
constexpr Cell kBothPortrait = BySide("P1 +P2", "P1 +L2");
constexpr Cell kBothLandscape = BySide("L1 +P2", "L1 +L2");

// Which sheet sides a row is for: a count of sides already shown, a document of one page (asked
// before the count), or any other count.
constexpr int8_t kAnyOtherCount = -1;
constexpr int8_t kOnePageDocument = -2;

struct BookletRow {
  uint8_t blanks;      // blank pages that fill the last sheet, 1 to 3
  bool combined;       // combinedMediaEmf is 1
  bool bookletOne;     // booklet is 1 (false: any other booklet value)
  int8_t sidesShown;   // dwPageCount, kOnePageDocument or kAnyOtherCount
  Cell portrait;       // the portrait form's cell
  Cell landscape;      // the landscape form's cell
};

// The first row that matches decides; every group ends with its "any other" row.
constexpr BookletRow kBookletTable[] = {
    {1, false, true, 0, Same("P1"), Same("L1")},
    {1, false, true, kAnyOtherCount, kBothPortrait, kBothLandscape},
    {1, false, false, 0, Same("P2"), Same("L2")},
    {1, false, false, kAnyOtherCount, kBothPortrait, kBothLandscape},
    {1, true, true, 0, kBothPortrait, kBothLandscape},
    {1, true, true, 1, Same("+P1"), Same("L1")},
    {1, true, true, kAnyOtherCount, kBothPortrait, kBothLandscape},
    {1, true, false, 0, kBothPortrait, kBothLandscape},
    {1, true, false, 1, Same("+P2'"), Same("L2")},
    {1, true, false, kAnyOtherCount, kBothPortrait, kBothLandscape},

    {2, false, true, 0, Same("P1"), Same("L1")},
    {2, false, true, 1, Same("P2"), Same("L2")},
    {2, false, true, kAnyOtherCount, kBothPortrait, kBothLandscape},
    {2, false, false, 0, Same("P2"), Same("L2")},
    {2, false, false, 1, Same("P1"), Same("L1")},
    {2, false, false, kAnyOtherCount, kBothPortrait, kBothLandscape},
    {2, true, true, 0, Same("P2"), Same("L2")},
    {2, true, true, 1, Same("+P1"), Same("L1")},
    {2, true, true, kAnyOtherCount, BySide("P1 +P2'", "P1 +L2'"), kBothLandscape},
    {2, true, false, 0, Same("P1"), Same("L1")},
    {2, true, false, 1, Same("+P2'"), Same("L2")},
    {2, true, false, kAnyOtherCount, BySide("P1 +P2'", "P1 +L2'"), kBothLandscape},

    {3, false, true, kOnePageDocument, Same("P1"), Same("L1")},
    {3, false, true, 0, Same("P1"), Same("L1")},
    {3, false, true, 1, Same("P2"), Same("L1")},
    {3, false, true, 2, Same("P1"), Same("L1")},
    {3, false, true, kAnyOtherCount, kBothPortrait, kBothLandscape},
    {3, false, false, kOnePageDocument, Same("P2"), Same("L2")},
    {3, false, false, 0, Same("P2"), Same("L2")},
    {3, false, false, 1, Same("P1"), Same("L1")},
    {3, false, false, 2, Same("P2"), Same("L2")},
    {3, false, false, kAnyOtherCount, kBothPortrait, kBothLandscape},
    {3, true, true, kOnePageDocument, Same("P2"), Same("L2")},
    {3, true, true, 0, Same("P2"), Same("L2")},
    {3, true, true, 1, Same("+P1"), Same("L1")},
    {3, true, true, 2, kBothPortrait, kBothLandscape},
    {3, true, true, 3, Same("+P1"), Same("L1")},
    {3, true, true, kAnyOtherCount, kBothPortrait, kBothLandscape},
    {3, true, false, kOnePageDocument, Same("P1"), Same("L1")},
    {3, true, false, 0, Same("P1"), Same("L1")},
    {3, true, false, 1, Same("P2"), Same("L2")},
    {3, true, false, 2, kBothPortrait, kBothLandscape},
    {3, true, false, 3, Same("P2"), Same("L2")},
    {3, true, false, kAnyOtherCount, kBothPortrait, BySide("L1 +P2", "L1 +L2'")},
};

// dwPageFlags: which halves of the booklet sheet carry a page.
constexpr DWORD kFirstHalfCarriesPage = 2;
constexpr DWORD kSecondHalfCarriesPage = 1;

std::string_view RunText(char angle, char position) {
  if (angle == 'P') return position == '1' ? kRunPortrait1 : kRunPortrait2;
  return position == '1' ? kRunLandscape1 : kRunLandscape2;
}

// Appends the cell's tokens; each token goes in whole or not at all.
void AppendTokens(InvocationText& text, std::string_view tokens) {
  while (!tokens.empty()) {
    const size_t end = tokens.find(' ');
    std::string_view token = tokens.substr(0, end);
    tokens = end == std::string_view::npos ? std::string_view() : tokens.substr(end + 1);
    const bool blankBefore = token.front() == '+';
    if (blankBefore) token.remove_prefix(1);
    std::string_view run = RunText(token[0], token[1]);
    if (token.size() > 2 && token[2] == '\'') run.remove_suffix(1);
    const size_t mark = text.Mark();
    if ((blankBefore && !text.Append(" ")) || !text.Append(run)) text.Rollback(mark);
  }
}

void AppendCell(InvocationText& text, const Cell& cell, SHORT side) {
  AppendTokens(text, side == 1 ? cell.side1 : cell.otherSides);
}

bool RowMatches(const BookletRow& row, DWORD blanks, const OEMPDev& pdev, const OEMDevMode& devmode) {
  if (row.blanks != blanks || row.combined != (devmode.combinedMediaEmf == 1) ||
      row.bookletOne != (devmode.booklet == 1)) {
    return false;
  }
  switch (row.sidesShown) {
    case kAnyOtherCount: return true;
    case kOnePageDocument: return pdev.dwDocPageCount == 1;
    default: return pdev.dwPageCount == static_cast<DWORD>(row.sidesShown);
  }
}

// A last sheet that is not full: the table.
void AppendFromTable(InvocationText& text, DWORD blanks, const OEMPDev& pdev, const OEMDevMode& devmode, Form form) {
  for (const BookletRow& row : kBookletTable) {
    if (RowMatches(row, blanks, pdev, devmode)) {
      AppendCell(text, form == Form::kPortrait ? row.portrait : row.landscape, pdev.sSideIndicator);
      return;
    }
  }
}

// A full last sheet: the page record's half flags decide.
void AppendFromHalfFlags(InvocationText& text, const OEMPDev& pdev, const OEMDevMode& devmode, Form form) {
  const bool firstHalf = (pdev.dwPageFlags & kFirstHalfCarriesPage) != 0;
  const bool secondHalf = (pdev.dwPageFlags & kSecondHalfCarriesPage) != 0;
  const bool firstPageOnly = devmode.wmFirstPageOnly != 0;
  const bool portrait = form == Form::kPortrait;
  const Cell second = portrait ? BySide("+P2", "+L2") : BySide("+P2'", "L2");
  if (devmode.booklet != 1 && firstPageOnly) {
    if (secondHalf) AppendCell(text, BySide("P2", "L2"), pdev.sSideIndicator);
    return;
  }
  if (firstHalf) AppendTokens(text, portrait ? "P1" : "L1");
  if (secondHalf && !firstPageOnly) AppendCell(text, second, pdev.sSideIndicator);
}

// Manual duplex: the page numbers on the two halves decide.
void AppendManualDuplex(InvocationText& text, const OEMPDev& pdev, const OEMDevMode& devmode, Form form) {
  const bool portrait = form == Form::kPortrait;
  if (devmode.wmFirstPageOnly != 0) {
    // Only the half that holds page 1; the second half's test comes last and wins.
    std::string_view tokens;
    if (pdev.dwPageRec28 == 1) tokens = portrait ? "P1" : "L1";
    if (pdev.dwPageRec24 == 1) tokens = portrait ? "P2" : "L2";
    AppendTokens(text, tokens);
  } else if (pdev.dwPageRec28 > pdev.dwDocPageCount) {
    AppendTokens(text, portrait ? "P2" : "L2");  // the first half is a blank filler
  } else if (pdev.dwPageRec24 > pdev.dwDocPageCount) {
    AppendTokens(text, portrait ? "P1" : "L1");
  } else {
    AppendCell(text, portrait ? BySide("P1 +P2", "P1 L2") : BySide("L1 +P2", "L1 L2"), pdev.sSideIndicator);
  }
}

void WriteLine(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, std::string_view line) {
  InvocationText text;
  text.Append(line);
  qv::inject::WriteThroughHelper(helper, pdevobj, text);
}

int WriteBookletInvocation(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, const OEMDevMode* devmode, Form form) {
  const OEMPDev* pdev = PDevOf(pdevobj);
  if (pdev == nullptr || devmode == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  if (devmode->booklet == 0) return 0;

  InvocationText text;
  if (devmode->manualDuplex == 1 || pdev->bManualDuplexForMedia == 1) {
    AppendManualDuplex(text, *pdev, *devmode, form);
  } else if (!WriteFirstPageOnlyInvocation(text, pdevobj, devmode)) {
    const DWORD blanks = (4 - pdev->dwDocPageCount % 4) % 4;
    if (blanks == 0) {
      AppendFromHalfFlags(text, *pdev, *devmode, form);
    } else {
      AppendFromTable(text, blanks, *pdev, *devmode, form);
    }
  }
  text.Append("\r\n");
  qv::inject::WriteThroughHelper(helper, pdevobj, text);
  return 1;
}

}  // namespace

bool WriteFirstPageOnlyInvocation(InvocationText& text, DEVOBJ* pdevobj, const OEMDevMode* devmode) {
  const OEMPDev* pdev = PDevOf(pdevobj);
  if (pdev == nullptr || devmode == nullptr || devmode->wmFirstPageOnly == 0) return false;
  if (devmode->combinedMediaEmf == 1) {
    if (pdev->dwPageCount != 1) return true;
    if (pdev->dwPageNumber != 1 && pdev->dwPageNumber != pdev->dwDocPageCount) return false;
    const bool side1 = pdev->sSideIndicator == 1;
    if (devmode->booklet == 1) {
      AppendTokens(text, pdev->sPageKind == 1 ? "P1" : "L1");
    } else if (devmode->booklet == 2) {
      AppendTokens(text, side1 ? "P2" : "L2");
    }
    return true;
  }
  if (devmode->combinedMediaEmf == 0 && pdev->dwPageNumber != 1) return pdev->dwPageCount != 0;
  return false;
}

int WriteBookletInvocationPortrait(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMDevMode* devmode) {
  return WriteBookletInvocation(pdevobj, helper, devmode, Form::kPortrait);
}

int WriteBookletInvocationLandscape(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMDevMode* devmode) {
  return WriteBookletInvocation(pdevobj, helper, devmode, Form::kLandscape);
}

void WriteWatermarkInvocation(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMDevMode* devmode) {
  const OEMPDev* pdev = PDevOf(pdevobj);
  if (pdev == nullptr || devmode == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  // A first-page-only watermark leaves the later pages alone, except in booklet printing of
  // kind 2, where the booklet rules place it.
  if (devmode->wmFirstPageOnly != 0 && pdev->dwPageNumber != 1 && devmode->booklet != 2) return;
  if (pdev->sPageKind == 1) {
    if (WriteBookletInvocationPortrait(pdevobj, helper, devmode) == 0) {
      WriteLine(pdevobj, helper, kPlainPortrait);
    }
  } else if (pdev->sPageKind == 2) {
    if (WriteBookletInvocationLandscape(pdevobj, helper, devmode) == 0) {
      WriteLine(pdevobj, helper, kPlainLandscape);
    }
  }
}

}  // namespace qv::watermark
