// Reads a DSC-conforming PostScript document from a seekable stream (a file). One reading finds
// its outline (where the header, the prolog, the setup, each page and the trailer lie); then the
// parts are read by their offsets and handed out as they are read, so memory does not grow
// with the size of a page, the length of a line or the number of pages (eight bytes a page).
//
// The outline:
// - A leading job-control wrapper (a UEL and PJL lines before "%!") is not part of the document.
// - The header: "%!PS-Adobe-..." (at most 255 bytes), then comment lines up to "%%EndComments"
//   or the first line that is not one. Values are taken up to the 255 bytes of a DSC line.
// - A page starts at each "%%Page:" line outside embedded documents and data sections.
// - Only the document's last "%%Trailer" after its last page ends the pages, else its last
//   "%%EOF" after the last page, else the end of the input; an earlier "%%Trailer" or "%%EOF"
//   (a procedure body, a string, a document appended to another) is a line of its part. The
//   trailer runs to the last "%%EOF" after it; what follows that (a closing PJL wrapper) is
//   not part of the document.
// - Embedded documents ("%%BeginDocument" ... "%%EndDocument") and data sections
//   ("%%BeginData: count [type [Bytes|Lines]]", "%%BeginBinary: bytes", counted from the end of
//   their comment line) hold no page or trailer boundaries and pass through unread, data
//   sections byte for byte. One that is not closed by the end of the input (a lost
//   "%%EndDocument", a count past the end) is not taken for one, so the pages after it stay
//   pages.
// Every UEL in the document reaches the output with its ESC replaced (see dsc_input.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "host/dsc_input.h"

namespace qv::host {

// Bytes handed out as the document is read.
using DscSink = std::function<void(std::string_view)>;

inline constexpr size_t kDscBlockBytes = 256 * 1024;
// The longest line the DSC allows; comment values are taken up to it.
inline constexpr size_t kDscLineBytes = 255;
// A page's setup is held up to this; the rest of a longer one goes on in the page's content.
inline constexpr size_t kHeldPageSetupBytes = 1024 * 1024;
// A leading job-control wrapper is looked for in this many bytes.
inline constexpr size_t kJobControlHeaderBytes = 1024 * 1024;

// Where the PostScript starts in the first bytes of a document: 0 unless they open with a UEL,
// else the first "%!" at the start of a line or right after a UEL; npos when there is none.
size_t PostScriptStart(std::string_view head);

struct DscHeader {
  std::string version;    // after "%!": "PS-Adobe-3.0"
  std::string title;      // the texts of the comments as they stand, without their keyword
  std::string creator;
  std::string forWhom;
  int pages = -1;         // the count of "%%Pages:", -1 when not given or "(atend)"
  std::string boundingBox;
  std::string orientation;
  std::vector<std::string> otherComments;  // the first 100 other header lines (without line ends)
};

class DscReader;

// Where a part of the document lies and the reader's state at its start.
struct DscSection {
  std::uint64_t from = 0, to = 0;
  bool lineStart = true;
  int depth = 0;                // embedded documents open at `from`
  std::uint64_t dataLeft = 0;   // bytes or lines of a data section still to come at `from`
  bool dataLines = false;
};

struct DscPage {
  std::string label;    // the page's label and ordinal from its "%%Page:" comment
  std::string ordinal;
  // The page comments and the lines between "%%BeginPageSetup" and "%%EndPageSetup" (without
  // them), line ends as LF; a page setup over kHeldPageSetupBytes goes on in the content.
  std::string setup;

  // Hands the rest of the page to `write` as it is read from the document: line ends as LF,
  // data sections as they stand, page setup comments left out. Possible as long as the reader
  // that read the page lives. False with a message when the document cannot be read.
  bool WriteContent(const DscSink& write, std::string& error) const;
  // The content as one string, for pages known to be small (tests).
  std::string Content() const;

 private:
  friend class DscReader;
  DscReader* reader_ = nullptr;
  DscSection content_;
};

class DscReader {
 public:
  // The document starts at the stream's position; the stream must be seekable and stay
  // unchanged while the reader is used. blockBytes: the read block (tests use small ones).
  explicit DscReader(std::istream& in, size_t blockBytes = kDscBlockBytes);
  DscReader(const DscReader&) = delete;
  DscReader& operator=(const DscReader&) = delete;

  // Reads the whole document once for its outline and its header. False with a message naming
  // what is missing when it is not DSC-conforming PostScript ("%!PS-Adobe-" first, at least one
  // "%%Page:").
  bool ReadHead(std::string& error);
  // Reads the header only: the rest is then read once, in order, as the parts are asked for
  // (WriteProlog, WriteSetup, NextPage and each page's content before the next, WriteTrailer),
  // so the stream need not be seekable past its first megabyte and nothing waits for the end
  // of the document. The boundaries are the outline's, found as the document goes by: a
  // "%%Trailer" or "%%EOF" after a page is held (in memory, then a temporary file) until a
  // "%%Page:" shows it was a line of its page, or the input ends. A structure comment that
  // never closes cannot be taken back by then: the pages after it stay in its page. A document
  // without "%%Page:" is found out when its pages are asked for.
  bool ReadHeadOnce(std::string& error);
  bool readingOnce() const { return once_ != nullptr; }
  const DscHeader& header() const { return header_; }
  int pages() const { return static_cast<int>(pageStarts_.size()); }

  // The prolog without "%%BeginProlog"/"%%EndProlog" and without the document setup.
  bool WriteProlog(const DscSink& write, std::string& error);
  // The document setup: the lines between "%%BeginSetup" and "%%EndSetup" before the first page.
  bool WriteSetup(const DscSink& write, std::string& error);
  // The next page; false after the last (error empty), or with a message.
  bool NextPage(DscPage& page, std::string& error);
  // Page `number` (from 1) in any order.
  bool ReadPage(int number, DscPage& page, std::string& error);
  // The trailer's lines, without "%%Trailer", "%%EOF", "%%Pages:" and "%%BoundingBox:", which
  // the writer of the output makes itself.
  bool WriteTrailer(const DscSink& write, std::string& error);
  int pagesRead() const { return pagesRead_; }
  // Structure comments that did not close by the end and were taken for plain lines (the
  // outline's reading only; reading once cannot take them back).
  size_t unclosedStructures() const { return ignored_.size(); }

 private:
  friend struct DscPage;
  enum class Mark;
  struct State;

  bool Scan(std::vector<std::uint64_t>& unclosed, std::string& error);
  bool ReadHeader(std::string& error);
  // The next unit in `state`: data while a data section lasts, else a line or a piece of one,
  // with what the line is and whether it stands outside embedded documents.
  bool Next(State& state, DscUnit& unit, Mark& mark, bool& topLevel);
  bool ReadPageAt(size_t index, DscPage& page, std::string& error);
  // Streams a section; keep(mark, topLevel) decides for each line whether it goes out (a data
  // section goes with the line that announced it).
  template <typename Keep>
  bool Stream(const DscSection& section, Keep keep, const DscSink& write, std::string& error);
  bool Ignored(std::uint64_t offset) const;
  bool ReadFailed(std::string& error) const;
  bool SkipJobControl(std::string& error);
  // Reading once: the units from the current place to a top-level line that `stop` takes (put
  // back for the next part) or to the input's end, each line that `keep` takes handed out.
  template <typename Keep, typename Stop>
  bool StreamOn(Keep keep, Stop stop, const DscSink& write, std::string& error, Mark& stopped);
  // The units from the input's place in `state` to a top-level line that `stop` takes (put back)
  // or the range's end, each line that `keep` takes handed out.
  template <typename Keep, typename Stop>
  bool StreamUnits(State& state, Keep keep, Stop stop, const DscSink& write, std::string& error, Mark& stopped);
  bool WritePrologOnce(const DscSink& write, std::string& error);
  bool WriteSetupOnce(const DscSink& write, std::string& error);
  bool NextPageOnce(DscPage& page, std::string& error);
  bool WriteTrailerOnce(const DscSink& write, std::string& error);
  static void SetPageLabel(DscPage& page, std::string_view line);
  bool WriteContentOnce(const DscSink& write, std::string& error);
  struct Once;

  std::istream& in_;
  DscInput input_;
  std::string batch_;  // output gathered before it goes to a sink
  DscHeader header_;
  std::uint64_t start_ = 0;       // the PostScript's first byte
  std::uint64_t headerEnd_ = 0;   // the first line after the header comments
  std::uint64_t setupStart_ = 0;  // the first "%%BeginSetup" before the first page, or kNone
  std::vector<std::uint64_t> pageStarts_;
  std::uint64_t pagesEnd_ = 0;    // the trailer's "%%Trailer" or the last "%%EOF", else the end
  std::uint64_t documentEnd_ = 0;
  std::vector<std::uint64_t> ignored_;  // structure comments that do not close: plain lines
  size_t nextPage_ = 0;
  int pagesRead_ = 0;
  std::shared_ptr<Once> once_;  // the state of a document read once
};

// Whether a line starts with the DSC keyword (e.g. "%%Page:").
inline bool StartsWith(std::string_view line, std::string_view keyword) {
  return line.substr(0, keyword.size()) == keyword;
}

}  // namespace qv::host
