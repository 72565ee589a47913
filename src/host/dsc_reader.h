// Reads a DSC-conforming PostScript document as a stream: the header comments, the prolog and
// the document setup first, then one page at a time, then the trailer. Only the page being
// read is held, so memory does not grow with the number of pages.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::host {

struct DscHeader {
  std::string version;    // after "%!": "PS-Adobe-3.0"
  std::string title;      // the texts of the comments as they stand, without their keyword
  std::string creator;
  std::string forWhom;
  int pages = -1;         // the count of "%%Pages:", -1 when not given or "(atend)"
  std::string boundingBox;
  std::string orientation;
  std::vector<std::string> otherComments;  // the remaining header lines (without line ends)
};

struct DscPage {
  std::string label;    // the page's label and ordinal from its "%%Page:" comment
  std::string ordinal;
  std::string setup;    // the lines between "%%BeginPageSetup" and "%%EndPageSetup", if any
  std::string content;  // the rest of the page, line ends as LF
};

class DscReader {
 public:
  explicit DscReader(std::istream& in) : in_(in) {}

  // Reads up to the first page. False with a message naming what is missing when the input is
  // not DSC-conforming PostScript ("%!PS-Adobe-" first, a header, at least one "%%Page:").
  bool ReadHead(std::string& error);
  // The next page; false at the trailer or the end (error empty), or with a message.
  bool NextPage(DscPage& page, std::string& error);

  const DscHeader& header() const { return header_; }
  const std::string& prolog() const { return prolog_; }
  const std::string& setup() const { return setup_; }
  // The lines after "%%Trailer" (read once NextPage answered false), without "%%Trailer",
  // "%%EOF", "%%Pages:" and "%%BoundingBox:", which the writer of the output makes itself.
  const std::string& trailer() const { return trailer_; }
  int pagesRead() const { return pagesRead_; }

 private:
  // The next line without its line end (LF, CRLF), valid until the next call; false at the end.
  bool ReadLine(std::string_view& line);
  // Makes room and reads more input; false when nothing more came.
  bool Refill();
  void ReadTrailer();

  std::istream& in_;
  // Input is read in blocks; the lines are views into the block. A line longer than the block
  // grows it.
  std::string buffer_;
  size_t begin_ = 0;  // the first unread byte of buffer_
  size_t end_ = 0;    // one past the last byte read into buffer_
  bool eof_ = false;
  DscHeader header_;
  std::string prolog_;
  std::string setup_;
  std::string trailer_;
  std::optional<std::string> pending_;  // a line read ahead: the next page's "%%Page:" line
  std::string lineAhead_;               // that line while it is handed out again
  int pagesRead_ = 0;
  bool ended_ = false;
};

// Whether a line starts with the DSC keyword (e.g. "%%Page:").
inline bool StartsWith(std::string_view line, std::string_view keyword) {
  return line.substr(0, keyword.size()) == keyword;
}

}  // namespace qv::host
