// The bytes of a PostScript document as the DSC reader takes them: a byte range of a seekable
// stream read in blocks, handed out as lines (views into the block) or, for a line longer than
// a block, in pieces, and as raw bytes inside a data section. Memory is one block, whatever the
// length of a line. A block reads a little past its range, so that the next range (the next
// page) mostly starts in it.
//
// Every Universal Exit Language sequence (ESC "%-12345X") in the range has its ESC replaced by a
// space as the bytes arrive: a printer leaves PostScript wherever the sequence stands, even
// inside binary data, so a document must never carry one into the job. A piece or a stretch of
// data never ends inside the first bytes of a sequence that later bytes could complete.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

namespace qv::host {

inline constexpr std::string_view kUel = "\x1b%-12345X";

// A read buffer whose bytes are not set before something is read into them, so that a short
// document touches (and faults in) only the memory its bytes fill.
class ReadBuffer {
 public:
  explicit ReadBuffer(size_t size) : bytes_(new char[size]), size_(size) {}
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  char& operator[](size_t at) { return bytes_[at]; }
  char operator[](size_t at) const { return bytes_[at]; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_;
};
inline constexpr std::uint64_t kToTheEnd = UINT64_MAX;

// One unit of the input: a line (without its LF, and without a CR before the LF), a piece of a
// long line, or bytes of a data section.
struct DscUnit {
  std::string_view bytes;
  std::uint64_t offset = 0;  // the stream offset of bytes[0]
  bool data = false;         // raw bytes of a data section, line ends included
  bool lineStart = false;    // a line starts with these bytes
  bool lineEnd = false;      // the line ends with these bytes (its line end read, or the range's end)
};

class DscInput {
 public:
  // blockBytes: the block, and so the longest piece (at least 512).
  DscInput(std::istream& in, size_t blockBytes);

  // Reads from `offset` up to `end` (exclusive); lineStart: a line starts at `offset`.
  void Seek(std::uint64_t offset, std::uint64_t end, bool lineStart);
  // The next line or piece of one; false at the range's end.
  bool NextLine(DscUnit& unit);
  // The next bytes of a data section of `left` bytes, or `left` lines when `lines`; `left` goes
  // down by what was handed out. False at the range's end, where a last line without a line end
  // is counted too.
  bool NextData(std::uint64_t& left, bool lines, DscUnit& unit);

  // Reads take what the stream has at hand (at least a byte) instead of waiting for a whole
  // block: for a document read once from a pipe, whose writer may still be at work.
  void TakeWhatComes() { takeWhatComes_ = true; }

  // The offset of the next byte to be handed out.
  std::uint64_t position() const { return base_ + begin_; }
  // The stream could not be read to the range's end (a read error, or the input ended early).
  bool failed() const { return bad_ || (eof_ && end_ != kToTheEnd && base_ + filled_ < end_); }

 private:
  bool Refill();
  // Whether the block holds the range's end; the end of what may be handed out.
  bool RangeInBlock() const { return end_ != kToTheEnd && base_ + filled_ >= end_; }
  size_t Limit() const { return RangeInBlock() ? static_cast<size_t>(end_ - base_) : filled_; }
  // Nothing follows `stop` in the range.
  bool AtEnd(size_t stop) const { return stop == Limit() && (RangeInBlock() || eof_); }
  // Where bytes handed out up to `cut` may end: before the start of a sequence that the bytes
  // still to be read could complete.
  size_t SafeEnd(size_t cut) const;

  std::istream& in_;
  ReadBuffer block_;
  size_t begin_ = 0;         // the first byte not handed out
  size_t filled_ = 0;        // one past the last byte read into the block
  std::uint64_t base_ = 0;   // the stream offset of block_[0]
  std::uint64_t next_ = 0;   // the stream offset of the next byte to read
  std::uint64_t end_ = 0;    // the range's end
  bool eof_ = false;         // the stream has no more bytes
  bool bad_ = false;
  bool atLineStart_ = true;
  bool takeWhatComes_ = false;
};

}  // namespace qv::host
