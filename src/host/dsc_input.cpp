#include "host/dsc_input.h"

#include <algorithm>
#include <cstring>

namespace qv::host {
namespace {

constexpr size_t kSmallestBlock = 512;
// Read past a range's end, so that reading the pages in order takes few reads of the stream.
constexpr size_t kReadAhead = 64 * 1024;

// Replaces the ESC of every whole sequence that starts in [from, to) and ends by `to`.
void Neutralise(char* bytes, size_t from, size_t to) {
  while (from + kUel.size() <= to) {
    auto* esc = static_cast<char*>(std::memchr(bytes + from, kUel[0], to - from - kUel.size() + 1));
    if (esc == nullptr) return;
    if (std::memcmp(esc, kUel.data(), kUel.size()) == 0) *esc = ' ';
    from = static_cast<size_t>(esc - bytes) + 1;
  }
}

}  // namespace

DscInput::DscInput(std::istream& in, size_t blockBytes)
    : in_(in), block_(std::max(blockBytes, kSmallestBlock)) {}

void DscInput::Seek(std::uint64_t offset, std::uint64_t end, bool lineStart) {
  end_ = end;
  atLineStart_ = lineStart;
  // The block's bytes are the stream's wherever a range lies: start from them when they hold
  // `offset` (a page's content after its head, the next page after this one).
  if (offset >= base_ && offset <= base_ + filled_ && !bad_) {
    begin_ = static_cast<size_t>(offset - base_);
    return;
  }
  base_ = next_ = offset;
  begin_ = filled_ = 0;
  eof_ = bad_ = false;
}

bool DscInput::Refill() {
  if (eof_ || bad_) return false;
  if (begin_ > 0) {
    std::memmove(block_.data(), block_.data() + begin_, filled_ - begin_);
    filled_ -= begin_;
    base_ += begin_;
    begin_ = 0;
  }
  std::uint64_t want = block_.size() - filled_;
  if (end_ != kToTheEnd) want = std::min<std::uint64_t>(want, std::max<std::uint64_t>(end_ > next_ ? end_ - next_ : 0, kReadAhead));
  if (want == 0) return false;
  // The stream is shared by whoever reads the document (pages are read again by their offsets),
  // so every read says where it reads.
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(next_));
  if (in_.fail()) {
    eof_ = bad_ = true;
    return false;
  }
  size_t got = 0;
  if (takeWhatComes_) {
    // What the stream has at hand, at least a byte: a pipe's bytes are taken as they come, so a
    // line is handed out as soon as it is there, not when a whole block has come.
    if (in_.peek() == std::istream::traits_type::eof()) {
      eof_ = true;
      bad_ = in_.bad();
    } else {
      got = static_cast<size_t>(std::max<std::streamsize>(in_.readsome(block_.data() + filled_, static_cast<std::streamsize>(want)), 0));
    }
  } else {
    in_.read(block_.data() + filled_, static_cast<std::streamsize>(want));
    got = static_cast<size_t>(std::max<std::streamsize>(in_.gcount(), 0));
    if (got < want) {
      eof_ = true;
      bad_ = in_.bad();
    }
  }
  // A sequence may have begun in the bytes already held.
  Neutralise(block_.data(), filled_ >= kUel.size() - 1 ? filled_ - (kUel.size() - 1) : 0, filled_ + got);
  filled_ += got;
  next_ += got;
  return got > 0;
}

size_t DscInput::SafeEnd(size_t cut) const {
  if (eof_) return cut;
  const size_t tail = kUel.size() - 1;
  for (size_t at = std::max(begin_, filled_ > tail ? filled_ - tail : 0); at < cut; ++at) {
    if (std::memcmp(block_.data() + at, kUel.data(), filled_ - at) == 0) return at;
  }
  return cut;
}

bool DscInput::NextLine(DscUnit& unit) {
  size_t searched = begin_;
  for (;;) {
    const size_t limit = Limit();
    const auto* lf = static_cast<const char*>(std::memchr(block_.data() + searched, '\n', limit - searched));
    size_t stop = 0;
    bool whole = true;
    if (lf != nullptr) {
      stop = static_cast<size_t>(lf - block_.data());
    } else if (AtEnd(limit)) {
      if (begin_ == limit) return false;
      stop = limit;  // the range's last line has no line end
    } else if (filled_ - begin_ == block_.size()) {
      // A block without a line end: hand out a piece, keeping back a CR that its LF may follow
      // and the start of a sequence that the next block may complete.
      stop = SafeEnd(filled_);
      if (stop > begin_ && block_[stop - 1] == '\r') --stop;
      whole = false;
    } else {
      const size_t scanned = limit - begin_;
      Refill();
      searched = begin_ + scanned;
      continue;
    }
    std::string_view bytes(block_.data() + begin_, stop - begin_);
    const size_t consumed = lf != nullptr ? stop + 1 : stop;
    if (whole && !bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    unit = DscUnit{bytes, position(), false, atLineStart_, whole};
    begin_ = consumed;
    atLineStart_ = whole;
    return true;
  }
}

bool DscInput::NextData(std::uint64_t& left, bool lines, DscUnit& unit) {
  for (;;) {
    const size_t limit = Limit();
    if (begin_ == limit) {
      if (!AtEnd(limit)) {
        Refill();
        continue;
      }
      // A last line without a line end is a line too.
      if (lines && !atLineStart_ && left > 0) --left;
      return false;
    }
    size_t stop = limit;
    if (lines) {
      std::uint64_t found = 0;
      for (size_t at = begin_; found < left;) {
        const auto* lf = static_cast<const char*>(std::memchr(block_.data() + at, '\n', limit - at));
        if (lf == nullptr) break;
        at = static_cast<size_t>(lf - block_.data()) + 1;
        if (++found == left) stop = at;
      }
    } else {
      stop = begin_ + static_cast<size_t>(std::min<std::uint64_t>(left, limit - begin_));
    }
    stop = SafeEnd(stop);
    if (stop == begin_) {
      // Only the start of a sequence is held: the next block decides.
      Refill();
      continue;
    }
    const std::string_view bytes(block_.data() + begin_, stop - begin_);
    if (lines) {
      left -= std::min<std::uint64_t>(left, static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n')));
    } else {
      left -= bytes.size();
    }
    unit = DscUnit{bytes, position(), true, false, false};
    begin_ = stop;
    atLineStart_ = bytes.back() == '\n';
    return true;
  }
}

}  // namespace qv::host
