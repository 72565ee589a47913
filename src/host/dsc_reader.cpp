#include "host/dsc_reader.h"

#include "host/spill_buffer.h"

#include <algorithm>
#include <cstdlib>

namespace qv::host {
namespace {

constexpr std::uint64_t kNone = UINT64_MAX;
// Output is handed on in batches of about this size rather than a line at a time.
constexpr size_t kBatchBytes = 64 * 1024;
// Structure comments that do not close are found one reading at a time; after this many more
// readings the outline stands as it is.
constexpr int kMostRescans = 3;
constexpr size_t kMostOtherComments = 100;

const char* const kNotPostScript = "not DSC-conforming PostScript: the first line is not \"%!PS-Adobe-...\"";

std::string Rest(std::string_view line, std::string_view keyword) {
  size_t at = keyword.size();
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return std::string(line.substr(at));
}

// The words of a comment's value.
std::vector<std::string_view> Words(std::string_view value) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < value.size()) {
    while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
    const size_t start = at;
    while (at < value.size() && value[at] != ' ' && value[at] != '\t') ++at;
    if (at > start) words.push_back(value.substr(start, at - start));
  }
  return words;
}

// A count of a data section: digits only; a count too large to hold is taken as one past any
// input, so the section does not close and is set aside.
std::uint64_t Count(std::string_view word) {
  if (word.empty() || word.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  if (word.size() > 18) return kNone / 2;
  return std::strtoull(std::string(word).c_str(), nullptr, 10);
}

// The comments of a page before its content: "%%PageBoundingBox:", "%%PageOrientation:", ...
bool IsPageComment(std::string_view line) {
  return StartsWith(line, "%%") && !StartsWith(line, "%%Begin") && !StartsWith(line, "%%End") &&
         !StartsWith(line, "%%Page:") && !StartsWith(line, "%%PageTrailer") && !StartsWith(line, "%%Trailer") &&
         !StartsWith(line, "%%EOF");
}

// Output in batches; a large piece goes on by itself.
class Batch {
 public:
  Batch(std::string& buffer, const DscSink& write) : buffer_(buffer), write_(write) { buffer_.clear(); }
  void Add(std::string_view bytes) {
    if (bytes.empty()) return;
    endsLine_ = bytes.back() == '\n';
    wrote_ = true;
    if (bytes.size() >= kBatchBytes) {
      Flush();
      write_(bytes);
      return;
    }
    buffer_.append(bytes);
    if (buffer_.size() >= kBatchBytes) Flush();
  }
  void Flush() {
    if (buffer_.empty()) return;
    write_(buffer_);
    buffer_.clear();
  }
  // Whatever the host writes next starts a line, also after data that ends inside one.
  void EndLine() {
    if (wrote_ && !endsLine_) Add("\n");
  }

 private:
  std::string& buffer_;
  const DscSink& write_;
  bool wrote_ = false, endsLine_ = false;
};

}  // namespace

enum class DscReader::Mark {
  kOther, kPage, kTrailer, kEof, kEndComments, kBeginProlog, kEndProlog, kBeginSetup, kEndSetup,
  kBeginPageSetup, kEndPageSetup, kPages, kBoundingBox, kBeginDocument, kEndDocument, kBeginData, kBeginBinary
};

struct DscReader::State {
  int depth = 0;
  std::uint64_t dataLeft = 0;
  bool dataLines = false;
  std::uint64_t announced = 0;  // a data section announced by the current line, from its end
  bool announcedLines = false;

  static State At(const DscSection& s) {
    State state;
    state.depth = s.depth;
    state.dataLeft = s.dataLeft;
    state.dataLines = s.dataLines;
    return state;
  }
  DscSection Section(std::uint64_t from, std::uint64_t to, bool lineStart) const {
    return DscSection{from, to, lineStart, depth, dataLeft, dataLines};
  }
};

size_t PostScriptStart(std::string_view head) {
  if (head.substr(0, kUel.size()) != kUel) return 0;
  for (size_t at = head.find("%!"); at != std::string_view::npos; at = head.find("%!", at + 1)) {
    if (head[at - 1] == '\n' || head[at - 1] == '\r' || head.substr(0, at).ends_with(kUel)) return at;
  }
  return std::string_view::npos;
}

DscReader::DscReader(std::istream& in, size_t blockBytes) : in_(in), input_(in, blockBytes) {}

bool DscReader::Ignored(std::uint64_t offset) const {
  return std::binary_search(ignored_.begin(), ignored_.end(), offset);
}

bool DscReader::ReadFailed(std::string& error) const {
  if (!input_.failed()) return false;
  error = "the document cannot be read to its end (did it change while it was printed?)";
  return true;
}

bool DscReader::Next(State& state, DscUnit& unit, Mark& mark, bool& topLevel) {
  mark = Mark::kOther;
  topLevel = state.depth == 0;
  if (state.dataLeft > 0) return input_.NextData(state.dataLeft, state.dataLines, unit);
  if (!input_.NextLine(unit)) return false;
  if (unit.lineStart && StartsWith(unit.bytes, "%%")) {
    static constexpr std::pair<std::string_view, Mark> kMarks[] = {
        {"%%Page:", Mark::kPage},
        {"%%Trailer", Mark::kTrailer},
        {"%%EOF", Mark::kEof},
        {"%%EndComments", Mark::kEndComments},
        {"%%BeginProlog", Mark::kBeginProlog},
        {"%%EndProlog", Mark::kEndProlog},
        {"%%BeginSetup", Mark::kBeginSetup},
        {"%%EndSetup", Mark::kEndSetup},
        {"%%BeginPageSetup", Mark::kBeginPageSetup},
        {"%%EndPageSetup", Mark::kEndPageSetup},
        {"%%Pages:", Mark::kPages},
        {"%%BoundingBox:", Mark::kBoundingBox},
        {"%%BeginDocument", Mark::kBeginDocument},
        {"%%EndDocument", Mark::kEndDocument},
        {"%%BeginData:", Mark::kBeginData},
        {"%%BeginBinary:", Mark::kBeginBinary},
    };
    for (const auto& [keyword, m] : kMarks) {
      if (StartsWith(unit.bytes, keyword)) {
        mark = m;
        break;
      }
    }
    const std::string_view line = unit.bytes.substr(0, kDscLineBytes);
    if (mark == Mark::kBeginDocument && !Ignored(unit.offset)) {
      ++state.depth;
    } else if (mark == Mark::kEndDocument && state.depth > 0) {
      --state.depth;
    } else if (mark == Mark::kBeginData && !Ignored(unit.offset)) {
      const auto words = Words(line.substr(std::string_view("%%BeginData:").size()));
      state.announced = words.empty() ? 0 : Count(words[0]);
      state.announcedLines = words.size() > 2 && words[2] == "Lines";
    } else if (mark == Mark::kBeginBinary && !Ignored(unit.offset)) {
      const auto words = Words(line.substr(std::string_view("%%BeginBinary:").size()));
      state.announced = words.empty() ? 0 : Count(words[0]);
      state.announcedLines = false;
    }
  }
  if (unit.lineEnd && state.announced > 0) {
    state.dataLeft = state.announced;
    state.dataLines = state.announcedLines;
    state.announced = 0;
  }
  return true;
}

bool DscReader::SkipJobControl(std::string& error) {
  in_.clear();
  const auto position = in_.tellg();
  start_ = position < 0 ? 0 : static_cast<std::uint64_t>(position);
  // A leading job-control wrapper is left out.
  std::string head(kUel.size(), '\0');
  in_.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(std::max<std::streamsize>(in_.gcount(), 0)));
  if (head == kUel) {
    // Read as it comes, up to the PostScript's start (a pipe's writer may still be at work).
    size_t at = std::string_view::npos;
    while (head.size() < kJobControlHeaderBytes && (at = PostScriptStart(head)) == std::string_view::npos &&
           in_.peek() != std::istream::traits_type::eof()) {
      const size_t had = head.size();
      head.resize(kJobControlHeaderBytes);
      const std::streamsize got = in_.readsome(head.data() + had, static_cast<std::streamsize>(head.size() - had));
      head.resize(had + static_cast<size_t>(std::max<std::streamsize>(got, 0)));
    }
    if (at == std::string_view::npos) at = PostScriptStart(head);
    if (at == std::string_view::npos) {
      error = "not DSC-conforming PostScript: no \"%!PS-Adobe-...\" line follows the job-control header (PJL) "
              "in its first megabyte";
      return false;
    }
    start_ += at;
  }
  return true;
}

bool DscReader::ReadHead(std::string& error) {
  if (!SkipJobControl(error)) return false;
  for (int rescan = 0;; ++rescan) {
    std::vector<std::uint64_t> unclosed;
    if (!Scan(unclosed, error)) return false;
    if (unclosed.empty() || rescan == kMostRescans) break;
    ignored_.insert(ignored_.end(), unclosed.begin(), unclosed.end());
    std::sort(ignored_.begin(), ignored_.end());
  }
  if (pageStarts_.empty()) {
    error = "not DSC-conforming PostScript: the document has no \"%%Page:\" comment";
    return false;
  }
  return true;
}

bool DscReader::ReadHeader(std::string& error) {
  header_ = DscHeader{};
  input_.Seek(start_, kToTheEnd, true);
  DscUnit unit;
  if (!input_.NextLine(unit) || !StartsWith(unit.bytes, "%!PS-Adobe-")) {
    error = kNotPostScript;
    return false;
  }
  if (!unit.lineEnd || unit.bytes.size() > kDscLineBytes) {
    error = "not DSC-conforming PostScript: the first line is longer than the 255 bytes of a DSC line";
    return false;
  }
  header_.version = std::string(unit.bytes.substr(2));
  headerEnd_ = input_.position();
  while (input_.NextLine(unit)) {
    if (unit.lineStart) {
      const std::string_view line = unit.bytes.substr(0, kDscLineBytes);
      if (!StartsWith(line, "%%") || StartsWith(line, "%%Begin") || StartsWith(line, "%%Page:")) {
        headerEnd_ = unit.offset;  // the first line of the prolog
        break;
      }
      const bool ends = StartsWith(line, "%%EndComments");
      if (StartsWith(line, "%%Pages:")) {
        const std::string value = Rest(line, "%%Pages:");
        header_.pages = value.empty() || value[0] == '(' ? -1 : std::atoi(value.c_str());
      } else if (StartsWith(line, "%%Title:")) {
        header_.title = Rest(line, "%%Title:");
      } else if (StartsWith(line, "%%Creator:")) {
        header_.creator = Rest(line, "%%Creator:");
      } else if (StartsWith(line, "%%For:")) {
        header_.forWhom = Rest(line, "%%For:");
      } else if (StartsWith(line, "%%BoundingBox:")) {
        header_.boundingBox = Rest(line, "%%BoundingBox:");
      } else if (StartsWith(line, "%%Orientation:")) {
        header_.orientation = Rest(line, "%%Orientation:");
      } else if (!ends && header_.otherComments.size() < kMostOtherComments) {
        header_.otherComments.emplace_back(line);
      }
      if (ends) {
        while (!unit.lineEnd && input_.NextLine(unit)) {
        }
        headerEnd_ = input_.position();
        break;
      }
    }
    // The rest of a comment longer than a DSC line is passed over.
    headerEnd_ = input_.position();
  }
  return !ReadFailed(error);
}

bool DscReader::Scan(std::vector<std::uint64_t>& unclosed, std::string& error) {
  if (!ReadHeader(error)) return false;
  pageStarts_.clear();
  setupStart_ = kNone;
  input_.Seek(headerEnd_, kToTheEnd, true);
  State state;
  DscUnit unit;
  Mark mark = Mark::kOther;
  bool top = true;
  std::vector<std::uint64_t> open;  // the embedded documents open, by their comments' offsets
  std::uint64_t dataAt = kNone;     // the comment of the last data section
  std::uint64_t trailer = kNone, eof = kNone, eofAfterTrailer = kNone;
  std::uint64_t end = headerEnd_;
  while (Next(state, unit, mark, top)) {
    end = input_.position();
    if (!unit.lineStart) continue;
    if (static_cast<size_t>(state.depth) > open.size()) open.push_back(unit.offset);
    if (static_cast<size_t>(state.depth) < open.size()) open.pop_back();
    if ((mark == Mark::kBeginData || mark == Mark::kBeginBinary) && (state.dataLeft > 0 || state.announced > 0)) {
      dataAt = unit.offset;
    }
    if (!top) continue;
    switch (mark) {
      case Mark::kPage:
        pageStarts_.push_back(unit.offset);
        trailer = eof = eofAfterTrailer = kNone;
        break;
      case Mark::kTrailer:
        if (!pageStarts_.empty()) trailer = unit.offset, eofAfterTrailer = kNone;
        break;
      case Mark::kEof:
        if (!pageStarts_.empty()) {
          eof = unit.offset;
          if (trailer != kNone) eofAfterTrailer = unit.offset;
        }
        break;
      case Mark::kBeginSetup:
        if (pageStarts_.empty() && setupStart_ == kNone) setupStart_ = unit.offset;
        break;
      default: break;
    }
  }
  if (ReadFailed(error)) return false;
  if (trailer != kNone) {
    pagesEnd_ = trailer;
    documentEnd_ = eofAfterTrailer != kNone ? eofAfterTrailer : end;
  } else {
    pagesEnd_ = documentEnd_ = eof != kNone ? eof : end;
  }
  unclosed = open;
  if (state.dataLeft > 0 && dataAt != kNone) unclosed.push_back(dataAt);
  return true;
}

template <typename Keep>
bool DscReader::Stream(const DscSection& section, Keep keep, const DscSink& write, std::string& error) {
  input_.Seek(section.from, section.to, section.lineStart);
  State state = State::At(section);
  Mark stopped = Mark::kOther;
  return StreamUnits(state, keep, [](Mark) { return false; }, write, error, stopped);
}

template <typename Keep, typename Stop>
bool DscReader::StreamUnits(State& state, Keep keep, Stop stop, const DscSink& write, std::string& error, Mark& stopped) {
  Batch out(batch_, write);
  DscUnit unit;
  Mark mark = Mark::kOther;
  bool top = true;
  bool emit = true;
  stopped = Mark::kOther;
  for (;;) {
    const State before = state;
    if (!Next(state, unit, mark, top)) break;
    if (unit.data) {
      if (emit) out.Add(unit.bytes);
      continue;
    }
    if (unit.lineStart && top && stop(mark)) {
      // Put back: the line starts the next part (the unit is in the block just read).
      state = before;
      input_.Seek(unit.offset, kToTheEnd, true);
      stopped = mark;
      break;
    }
    if (unit.lineStart) emit = keep(mark, top);
    if (!emit) continue;
    out.Add(unit.bytes);
    if (unit.lineEnd) out.Add("\n");
  }
  out.EndLine();
  out.Flush();
  return !ReadFailed(error);
}

bool DscReader::WriteProlog(const DscSink& write, std::string& error) {
  if (once_) return WritePrologOnce(write, error);
  if (pageStarts_.empty()) return true;
  bool inSetup = false;
  return Stream(
      DscSection{headerEnd_, pageStarts_[0]},
      [&](Mark mark, bool top) {
        if (!top) return !inSetup;
        if (mark == Mark::kBeginSetup) inSetup = true;
        if (mark == Mark::kBeginSetup || mark == Mark::kEndSetup || mark == Mark::kBeginProlog ||
            mark == Mark::kEndProlog) {
          if (mark == Mark::kEndSetup) inSetup = false;
          return false;
        }
        return !inSetup;
      },
      write, error);
}

bool DscReader::WriteSetup(const DscSink& write, std::string& error) {
  if (once_) return WriteSetupOnce(write, error);
  if (pageStarts_.empty() || setupStart_ == kNone) return true;
  bool inSetup = false;
  return Stream(
      DscSection{setupStart_, pageStarts_[0]},
      [&](Mark mark, bool top) {
        if (!top) return inSetup;
        if (mark == Mark::kBeginSetup) inSetup = true;
        if (mark == Mark::kBeginSetup || mark == Mark::kEndSetup || mark == Mark::kBeginProlog ||
            mark == Mark::kEndProlog) {
          if (mark == Mark::kEndSetup) inSetup = false;
          return false;
        }
        return inSetup;
      },
      write, error);
}

bool DscReader::WriteTrailer(const DscSink& write, std::string& error) {
  if (once_) return WriteTrailerOnce(write, error);
  if (pagesEnd_ >= documentEnd_) return true;
  return Stream(
      DscSection{pagesEnd_, documentEnd_},
      [](Mark mark, bool top) {
        return !top || (mark != Mark::kTrailer && mark != Mark::kEof && mark != Mark::kPages &&
                        mark != Mark::kBoundingBox);
      },
      write, error);
}

bool DscReader::NextPage(DscPage& page, std::string& error) {
  error.clear();
  if (once_) return NextPageOnce(page, error);
  if (nextPage_ >= pageStarts_.size()) return false;
  if (!ReadPageAt(nextPage_, page, error)) return false;
  ++nextPage_;
  ++pagesRead_;
  return true;
}

bool DscReader::ReadPage(int number, DscPage& page, std::string& error) {
  if (number < 1 || number > pages()) {
    error = "no page " + std::to_string(number);
    return false;
  }
  return ReadPageAt(static_cast<size_t>(number - 1), page, error);
}

void DscReader::SetPageLabel(DscPage& page, std::string_view line) {
  const std::string value = Rest(line.substr(0, kDscLineBytes), "%%Page:");
  const size_t space = value.rfind(' ');
  page.label = space == std::string::npos ? value : value.substr(0, space);
  page.ordinal = space == std::string::npos ? "" : value.substr(space + 1);
}

bool DscReader::ReadPageAt(size_t index, DscPage& page, std::string& error) {
  const std::uint64_t from = pageStarts_[index];
  const std::uint64_t to = index + 1 < pageStarts_.size() ? pageStarts_[index + 1] : pagesEnd_;
  page = DscPage{};
  page.reader_ = this;
  input_.Seek(from, to, true);
  State state;
  DscUnit unit;
  Mark mark = Mark::kOther;
  bool top = true;
  if (!Next(state, unit, mark, top) || mark != Mark::kPage) {
    if (!ReadFailed(error)) error = "page " + std::to_string(index + 1) + " is no longer where it was (did the document change?)";
    return false;
  }
  SetPageLabel(page, unit.bytes);
  auto skipLine = [&] {
    while (!unit.lineEnd && Next(state, unit, mark, top)) {
    }
  };
  skipLine();
  // The page comments and the page setup are held; the content starts at the first line of
  // anything else (or where the setup outgrows what is held). The setup ends at a line end: a
  // line that data began and the content would go on goes to the content whole.
  bool inSetup = false;
  size_t heldToLine = 0;  // the setup up to the start of its last line
  DscSection lastLine = state.Section(input_.position(), to, true);
  for (;;) {
    const State before = state;
    if (!Next(state, unit, mark, top)) {
      page.content_ = state.Section(to, to, true);
      if (!page.setup.empty() && page.setup.back() != '\n') page.setup += '\n';  // it ended in data
      break;
    }
    if (!unit.data && unit.lineStart && top && mark == Mark::kBeginPageSetup) {
      inSetup = true;
      skipLine();
      continue;
    }
    if (!unit.data && unit.lineStart && top && mark == Mark::kEndPageSetup && inSetup) {
      skipLine();
      page.content_ = state.Section(input_.position(), to, true);
      break;
    }
    const bool held = unit.data ? inSetup : unit.lineEnd && (inSetup || (unit.lineStart && top && IsPageComment(unit.bytes)));
    if (held && page.setup.size() + unit.bytes.size() + 1 <= kHeldPageSetupBytes) {
      if (!unit.data && unit.lineStart) {
        heldToLine = page.setup.size();
        lastLine = before.Section(unit.offset, to, true);
      }
      page.setup += unit.bytes;
      if (!unit.data) page.setup += '\n';
      continue;
    }
    if (!page.setup.empty() && page.setup.back() != '\n') {
      page.setup.resize(heldToLine);
      page.content_ = lastLine;
    } else {
      page.content_ = before.Section(unit.offset, to, unit.lineStart);
    }
    break;
  }
  return !ReadFailed(error);
}

bool DscPage::WriteContent(const DscSink& write, std::string& error) const {
  if (reader_ != nullptr && reader_->once_) return reader_->WriteContentOnce(write, error);
  if (reader_ == nullptr || content_.from >= content_.to) return true;
  return reader_->Stream(
      content_, [](DscReader::Mark mark, bool top) {
        return !top || (mark != DscReader::Mark::kBeginPageSetup && mark != DscReader::Mark::kEndPageSetup);
      },
      write, error);
}

std::string DscPage::Content() const {
  std::string content, error;
  WriteContent([&](std::string_view bytes) { content.append(bytes); }, error);
  return content;
}

// Reading once. ---------------------------------------------------------------------------------

struct DscReader::Once {
  enum class Phase { kProlog, kSetup, kPages, kEnded };
  State state;
  Phase phase = Phase::kProlog;
  Mark stopped = Mark::kOther;  // the top-level line the last part stopped at; kOther: the input's end
  bool sawPage = false;
  bool contentPending = false;  // the current page's content is still to be read
  // What follows a top-level "%%Trailer" or "%%EOF" after a page, held until a "%%Page:" or the
  // input's end says what it is; offsets into `held`.
  SpillBuffer held;
  bool holding = false;
  std::uint64_t trailerAt = kNone, trailerEnd = kNone;  // the last "%%Trailer" line
  std::uint64_t eofAfterTrailer = kNone;                // the last "%%EOF" after it
  std::uint64_t eofAt = kNone;                          // the last "%%EOF" while no trailer was met
  // Held lines that a page leaves out ("%%BeginPageSetup", "%%EndPageSetup") and those after
  // the last "%%Trailer" that the trailer leaves out ("%%EOF", "%%Pages:", "%%BoundingBox:"),
  // as ranges of `held`, up to a number each; more such lines are dropped at once (comments).
  using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  Ranges leftOutOfPage, leftOutOfTrailer;
  Ranges* leftOut = nullptr;                            // the list of the line being held
  std::uint64_t leftOutFrom = kNone;
  std::uint64_t trailerFrom = 0, trailerTo = 0;         // the trailer, once the input has ended
};

namespace {

constexpr size_t kMostLeftOutLines = 4096;

// Bytes [from, to) of what was held, without the ranges left out (in order).
bool CopyHeldExcept(const SpillBuffer& held, std::uint64_t from, std::uint64_t to,
                    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& leftOut, const DscSink& write) {
  bool copied = true;
  for (const auto& [start, end] : leftOut) {
    if (end <= from || start >= to) continue;
    copied = copied && held.CopyOut(from, std::min(start, to), write);
    from = std::max(from, end);
  }
  return copied && held.CopyOut(from, to, write);
}

}  // namespace

namespace {
const DscSink kDiscard = [](std::string_view) {};
}

bool DscReader::ReadHeadOnce(std::string& error) {
  input_.TakeWhatComes();
  if (!SkipJobControl(error) || !ReadHeader(error)) return false;
  once_ = std::make_shared<Once>();
  input_.Seek(headerEnd_, kToTheEnd, true);
  return true;
}

template <typename Keep, typename Stop>
bool DscReader::StreamOn(Keep keep, Stop stop, const DscSink& write, std::string& error, Mark& stopped) {
  return StreamUnits(once_->state, keep, stop, write, error, stopped);
}

bool DscReader::WritePrologOnce(const DscSink& write, std::string& error) {
  if (once_->phase != Once::Phase::kProlog) return true;
  once_->phase = Once::Phase::kSetup;
  return StreamOn(
      [](Mark mark, bool top) {
        return !top || (mark != Mark::kBeginProlog && mark != Mark::kEndProlog && mark != Mark::kEndSetup);
      },
      [](Mark mark) { return mark == Mark::kPage || mark == Mark::kBeginSetup; }, write, error, once_->stopped);
}

// The document setup and what follows it up to the first page.
bool DscReader::WriteSetupOnce(const DscSink& write, std::string& error) {
  if (once_->phase == Once::Phase::kProlog && !WritePrologOnce(kDiscard, error)) return false;
  if (once_->phase != Once::Phase::kSetup) return true;
  once_->phase = Once::Phase::kPages;
  if (once_->stopped != Mark::kBeginSetup) return true;
  return StreamOn(
      [](Mark mark, bool top) {
        return !top || (mark != Mark::kBeginSetup && mark != Mark::kEndSetup && mark != Mark::kBeginProlog &&
                        mark != Mark::kEndProlog);
      },
      [](Mark mark) { return mark == Mark::kPage; }, write, error, once_->stopped);
}

bool DscReader::NextPageOnce(DscPage& page, std::string& error) {
  Once& once = *once_;
  if (once.phase != Once::Phase::kPages && once.phase != Once::Phase::kEnded && !WriteSetupOnce(kDiscard, error)) {
    return false;
  }
  if (once.contentPending && !WriteContentOnce(kDiscard, error)) return false;
  if (once.stopped != Mark::kPage) {
    once.phase = Once::Phase::kEnded;
    if (!once.sawPage) error = "not DSC-conforming PostScript: the document has no \"%%Page:\" comment";
    return false;
  }
  page = DscPage{};
  page.reader_ = this;
  DscUnit unit;
  Mark mark = Mark::kOther;
  bool top = true;
  if (!Next(once.state, unit, mark, top)) {
    ReadFailed(error);
    return false;
  }
  SetPageLabel(page, unit.bytes);
  auto skipLine = [&] {
    while (!unit.lineEnd && Next(once.state, unit, mark, top)) {
    }
  };
  skipLine();
  // The page comments and the page setup are held, as when the pages are read by their
  // offsets; the content goes on from the first unit that is not held (put back).
  bool inSetup = false;
  for (;;) {
    const State before = once.state;
    if (!Next(once.state, unit, mark, top)) {
      if (!page.setup.empty() && page.setup.back() != '\n') page.setup += '\n';  // it ended in data
      break;
    }
    if (!unit.data && unit.lineStart && top && mark == Mark::kBeginPageSetup) {
      inSetup = true;
      skipLine();
      continue;
    }
    if (!unit.data && unit.lineStart && top && mark == Mark::kEndPageSetup && inSetup) {
      skipLine();
      break;
    }
    // The next page, or what may be the trailer, ends the page's head as it ends its range when
    // the pages are read by their offsets (a page setup that is never ended included).
    const bool boundary =
        !unit.data && unit.lineStart && top && (mark == Mark::kPage || mark == Mark::kTrailer || mark == Mark::kEof);
    const bool held =
        !boundary && (unit.data ? inSetup : unit.lineEnd && (inSetup || (unit.lineStart && top && IsPageComment(unit.bytes))));
    if (held && page.setup.size() + unit.bytes.size() + 1 <= kHeldPageSetupBytes) {
      page.setup += unit.bytes;
      if (!unit.data) page.setup += '\n';
      continue;
    }
    // The content follows the setup directly in the job, so a setup that ends inside a line
    // goes on in the content.
    once.state = before;
    input_.Seek(unit.offset, kToTheEnd, unit.lineStart);
    break;
  }
  once.sawPage = true;
  once.contentPending = true;
  ++pagesRead_;
  return !ReadFailed(error);
}

bool DscReader::WriteContentOnce(const DscSink& write, std::string& error) {
  Once& once = *once_;
  if (!once.contentPending) return true;
  once.contentPending = false;
  Batch out(batch_, write);
  auto put = [&](std::string_view bytes) {
    if (once.holding) {
      once.held.Append(bytes);
    } else {
      out.Add(bytes);
    }
  };
  DscUnit unit;
  Mark mark = Mark::kOther;
  bool top = true;
  bool emit = true;
  once.stopped = Mark::kOther;
  for (;;) {
    const State before = once.state;
    if (!Next(once.state, unit, mark, top)) break;
    if (unit.data) {
      if (emit) put(unit.bytes);
      continue;
    }
    if (unit.lineStart && top) {
      if (mark == Mark::kPage) {
        once.state = before;
        input_.Seek(unit.offset, kToTheEnd, true);
        once.stopped = Mark::kPage;
        break;
      }
      if ((mark == Mark::kTrailer || mark == Mark::kEof) && !once.holding) {
        out.Flush();
        once.holding = true;
        once.held.Clear();
        once.trailerAt = once.trailerEnd = once.eofAfterTrailer = once.eofAt = kNone;
        once.leftOutOfPage.clear();
        once.leftOutOfTrailer.clear();
      }
    }
    if (unit.lineStart) {
      const bool pageLeavesOut = top && (mark == Mark::kBeginPageSetup || mark == Mark::kEndPageSetup);
      emit = !pageLeavesOut;
      // Held, a line is left out later by what it turns out to be in: its range is kept.
      auto leaveOut = [&](Once::Ranges& ranges) {
        if (ranges.size() >= kMostLeftOutLines) {
          emit = false;
          return;
        }
        once.leftOut = &ranges;
        once.leftOutFrom = once.held.size();
        emit = true;
      };
      if (once.holding && top) {
        if (pageLeavesOut) {
          leaveOut(once.leftOutOfPage);
        } else if (mark == Mark::kTrailer) {
          once.trailerAt = once.held.size();
          once.trailerEnd = once.eofAfterTrailer = kNone;
          once.leftOutOfTrailer.clear();
        } else if (once.trailerAt != kNone && (mark == Mark::kEof || mark == Mark::kPages || mark == Mark::kBoundingBox)) {
          if (mark == Mark::kEof) once.eofAfterTrailer = once.held.size();
          leaveOut(once.leftOutOfTrailer);
        } else if (mark == Mark::kEof) {
          once.eofAt = once.held.size();
        }
      }
    }
    if (!emit) continue;
    put(unit.bytes);
    if (unit.lineEnd) {
      put("\n");
      if (once.holding && once.trailerAt != kNone && once.trailerEnd == kNone) once.trailerEnd = once.held.size();
      if (once.leftOut != nullptr) {
        once.leftOut->emplace_back(once.leftOutFrom, once.held.size());
        once.leftOut = nullptr;
      }
    }
  }
  if (once.leftOut != nullptr) {
    once.leftOut->emplace_back(once.leftOutFrom, once.held.size());
    once.leftOut = nullptr;
  }
  const DscSink add = [&](std::string_view bytes) { out.Add(bytes); };
  bool copied = true;
  if (once.holding && once.stopped == Mark::kPage) {
    // A page follows: what was held were lines of this page.
    copied = CopyHeldExcept(once.held, 0, once.held.size(), once.leftOutOfPage, add);
    once.held.Clear();
    once.holding = false;
  } else if (once.holding) {
    // The input has ended: the pages end at the last "%%Trailer", else at the last "%%EOF"; the
    // trailer runs to the last "%%EOF" after it.
    const std::uint64_t pagesEnd = once.trailerAt != kNone ? once.trailerAt : once.eofAt != kNone ? once.eofAt : once.held.size();
    copied = CopyHeldExcept(once.held, 0, pagesEnd, once.leftOutOfPage, add);
    if (once.trailerAt != kNone) {
      once.trailerFrom = once.trailerEnd != kNone ? once.trailerEnd : once.held.size();
      once.trailerTo = once.eofAfterTrailer != kNone ? once.eofAfterTrailer : once.held.size();
    }
  }
  out.EndLine();
  out.Flush();
  if (!copied) {
    error = "the document's end cannot be read back from its temporary file";
    return false;
  }
  return !ReadFailed(error);
}

bool DscReader::WriteTrailerOnce(const DscSink& write, std::string& error) {
  Once& once = *once_;
  DscPage page;
  while (NextPageOnce(page, error)) {
  }
  if (!error.empty()) return false;
  if (once.trailerTo <= once.trailerFrom) return true;
  Batch out(batch_, write);
  const DscSink add = [&](std::string_view bytes) { out.Add(bytes); };
  const bool copied = CopyHeldExcept(once.held, once.trailerFrom, once.trailerTo, once.leftOutOfTrailer, add);
  out.EndLine();
  out.Flush();
  if (!copied) error = "the document's end cannot be read back from its temporary file";
  return copied;
}

}  // namespace qv::host
