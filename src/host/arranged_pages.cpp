// Pages in the order of the sheets: booklet sides and the two passes of manual duplex, each page
// read again by its offset in the document.
#include <algorithm>
#include <cmath>
#include <fstream>

#include "host/drawing_calls.h"
#include "host/job.h"
#include "host/page_records.h"

namespace qv::host::detail {

// The manual-duplex record of escape 3882, sent before each pass; the plug-in may write page
// definitions in answer, so the escape runs inside the host's dictionary.
void Job::SendManualDuplexRecord(bool backSide) {
  constexpr ULONG kEscapeManualDuplex = 3882;
  auto record = ManualDuplexRecord(publicDM_.dmOrientation, backSide, totalPages_ > 1);
  Write(std::string(kEnterHost) + "\n");
  if (auto escape = Hook<PFN_DrvEscape>(INDEX_DrvEscape)) {
    escape(&surface_, kEscapeManualDuplex, static_cast<ULONG>(record.size()), record.data(), 0, nullptr);
  }
  Write("\n" + std::string(kLeaveHost));
}

// Pages in the order of the sheets, read again by their offsets: booklet sides, the two passes
// of manual duplex, or both. Answers the "%%Page:" sections written.
int Job::WriteArrangedPages() {
  // A drawn document's pages are found by the document itself: the index reads nothing.
  // The document's own bytes, read from their start again (they are a file by now).
  std::istream in(drawn_ ? static_cast<std::streambuf*>(none_.rdbuf()) : source_.get());
  in.seekg(0);
  const PageIndex index(in);
  if (!drawn_ && index.pages() != totalPages_) throw JobError(1, "the document changed while it was printed");
  const bool booklet = settings_.booklet != 0;
  const std::vector<BookletSide> booklets = booklet ? BookletSides(totalPages_, settings_.booklet == 2)
                                                    : std::vector<BookletSide>{};
  const int perSheet = layout_.pagesPerSheet;
  const int sides = booklet ? static_cast<int>(booklets.size()) : (totalPages_ + perSheet - 1) / perSheet;
  auto writeSide = [&](int side) {
    if (side > sides) {
      WriteBlankSide();
    } else if (booklet) {
      WriteBookletSide(booklets[static_cast<size_t>(side - 1)], side, sides, index, in);
    } else {
      WriteSidePages(side, index, in);
    }
    ++sectionsWritten_;
  };
  if (!manualDuplex_) {
    for (int side = 1; side <= sides; ++side) writeSide(side);
    return sectionsWritten_;
  }
  const DuplexPasses passes = ManualDuplexPasses(sides, backsFromLast_);
  for (const int side : passes.fronts) writeSide(side);
  SendManualDuplexRecord(true);
  for (const int side : passes.backs) writeSide(side);
  return sectionsWritten_;
}

bool Job::ReadArrangedPage(const PageIndex& index, std::istream& in, int number, DscPage& page, std::string& error) {
  if (drawn_) return true;
  return index.Read(in, number, page, error);
}

// One sheet side of consecutive pages (one page, or the cells of an N-up sheet).
void Job::WriteSidePages(int sideNumber, const PageIndex& index, std::istream& in) {
  const int perSheet = layout_.pagesPerSheet;
  const int first = (sideNumber - 1) * perSheet + 1;
  const int last = std::min(sideNumber * perSheet, totalPages_);
  DscPage page;
  std::string error;
  for (int number = first; number <= last; ++number) {
    if (!ReadArrangedPage(index, in, number, page, error)) throw JobError(1, request_.documentPath + ": " + error);
    WritePage(page, number, sectionsWritten_ + 1 + (number - first));
    ++pagesWritten_;
    if (request_.progress) request_.progress(pagesWritten_, totalPages_);
  }
  sectionsWritten_ += last - first;  // WritePage wrote one section for each page
}

// The empty back of the last sheet in manual duplex: the stack of the second pass keeps as many
// sheets as the first.
void Job::WriteBlankSide() {
  SendPageRecord(totalPages_ + 1);  // no page of the document: no watermark
  Write("%%Page: blank " + std::to_string(sectionsWritten_ + 1) + "\n%%BeginPageSetup\n");
  Write(ppd_->EmitCode(PpdFeatures::Section::kPageSetup));
  Inject(PSINJECT_BEGINPAGESETUP, true);
  InjectEndPageSetup();
  Write(InHost("QVpagebegin"));
  Write("%%EndPageSetup\n");
  if (auto startPage = Hook<PFN_DrvStartPage>(INDEX_DrvStartPage)) startPage(&surface_);
  Inject(PSINJECT_SHOWPAGE, true);
  Write(InHost("QVsideend"));
  ++result_.sheets;
}

// The page record of a booklet sheet side, before its page setup.
void Job::SendBookletRecord(int first, int second, int sideNumber, int sideCount) {
  BookletRecordFields fields;
  fields.sheetWidth = static_cast<DWORD>(std::lround(page_.width * page_.dpi / 72.0));
  fields.sheetLength = static_cast<DWORD>(std::lround(page_.length * page_.dpi / 72.0));
  fields.landscapePages = publicDM_.dmOrientation == DMORIENT_LANDSCAPE;
  fields.documentPages = totalPages_;
  fields.firstHalf = first;
  fields.secondHalf = second;
  fields.side = sideNumber;
  fields.lastSide = sideNumber == sideCount;
  auto record = BookletPageRecord(fields);
  if (auto escape = Hook<PFN_DrvEscape>(INDEX_DrvEscape)) {
    escape(&surface_, kEscapePageRecord, static_cast<ULONG>(record.size()), record.data(), 0, nullptr);
  }
}

// One side of a booklet sheet: two pages side by side on the sheet laid across (landscape
// pages one above the other on the upright sheet), each scaled into its half. The first half
// is the sheet's upper half, where the plug-in's first watermark position draws: with the
// sheet turned a quarter to the left it holds the right-hand page, and the left-hand one on
// the back of a sheet that turns over its long edge, which is turned the other way so that its
// pages stand as those of the front.
void Job::WriteBookletSide(const BookletSide& side, int sideNumber, int sideCount, const PageIndex& index,
                           std::istream& in) {
  const bool landscape = publicDM_.dmOrientation == DMORIENT_LANDSCAPE;
  const bool turnedBack = !landscape && sideNumber % 2 == 0 && publicDM_.dmDuplex == DMDUP_VERTICAL;
  struct Half {
    int page;
    int column, row;
  };
  Half first{side.right, 1, 0}, second{side.left, 0, 0};
  if (landscape) first = {side.left, 0, 0}, second = {side.right, 0, 1};
  if (turnedBack) first = {side.left, 0, 0}, second = {side.right, 1, 0};
  const char* turn = landscape ? "" : turnedBack ? "QVturnback " : "QVturnsheet ";

  SendBookletRecord(first.page, second.page, sideNumber, sideCount);
  Write("%%Page: " + std::to_string(sideNumber) + " " + std::to_string(sectionsWritten_ + 1) + "\n");
  Write("%%BeginPageSetup\n");
  Write(ppd_->EmitCode(PpdFeatures::Section::kPageSetup));
  NupLayout halves;
  halves.pagesPerSheet = 2;
  halves.columns = landscape ? 1 : 2;
  halves.rows = landscape ? 2 : 1;
  halves.rotated = !landscape;
  halves.placed = true;
  Inject(PSINJECT_BEGINPAGESETUP, true);
  InjectEndPageSetup();
  Write(InHost(SheetStart(halves, landscape ? page_.length : page_.width, landscape ? page_.width : page_.length) +
               " QVpagebegin"));
  Write("%%EndPageSetup\n");
  if (auto startPage = Hook<PFN_DrvStartPage>(INDEX_DrvStartPage)) startPage(&surface_);
  if (settings_.wmEnabled == 1) {
    DrawWatermarkText(hooks_, surface_, settings_, page_.width, page_.length,
                      [this](std::string_view text) { Write(text); });
  }
  DscPage page;
  std::string error;
  for (const Half& half : {first, second}) {
    if (half.page > totalPages_) continue;  // a blank page of the last sheet
    if (!ReadArrangedPage(index, in, half.page, page, error)) throw JobError(1, request_.documentPath + ": " + error);
    Write(InHost("gsave " + std::string(turn) + std::to_string(half.column) + " " + std::to_string(half.row) +
                 " QVhalf"));
    WritePageContent(page, half.page);
    Write(InHost("QVhalfend"));
    ++pagesWritten_;
    if (request_.progress) request_.progress(pagesWritten_, totalPages_);
  }
  Inject(PSINJECT_SHOWPAGE, true);
  Write(InHost("QVsideend"));
  ++result_.sheets;
}

}  // namespace qv::host::detail
