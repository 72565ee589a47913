// Where each page of a DSC document starts, found in one reading of the stream, so that the
// pages can be read again in any order (booklets, manual duplex) while only the page being
// written is held: the index keeps byte offsets, never page contents.
#pragma once

#include <istream>
#include <string>

#include "host/dsc_reader.h"

namespace qv::host {

class PageIndex {
 public:
  // Reads the stream to its end. Pages are delimited as DscReader delimits them (it is that
  // reader's outline); a stream that is not DSC has no pages.
  explicit PageIndex(std::istream& in, size_t blockBytes = kDscBlockBytes);

  int pages() const { return pages_; }
  // Page `number` (from 1) read again from `in`, the stream the index was made from; its
  // content streams from there while the index lives. False with a message when the number is
  // out of range or the bytes cannot be read.
  bool Read(std::istream& in, int number, DscPage& page, std::string& error) const;

 private:
  std::istream& in_;
  mutable DscReader reader_;  // reading moves its place in the stream, not the outline
  int pages_ = 0;
};

}  // namespace qv::host
