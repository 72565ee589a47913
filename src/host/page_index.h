// Where each page of a DSC document starts, found in one reading of the stream, so that the
// pages can be read again in any order (booklets, manual duplex) while only the page being
// written is held: the index keeps byte offsets, never page contents.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "host/dsc_reader.h"

namespace qv::host {

class PageIndex {
 public:
  // Reads the stream to its end. Pages are delimited as DscReader delimits them: a "%%Page:"
  // line outside an embedded document starts one; the next, "%%Trailer" or "%%EOF" ends it.
  explicit PageIndex(std::istream& in);

  int pages() const { return starts_.empty() ? 0 : static_cast<int>(starts_.size()) - 1; }
  // Page `number` (from 1) read again from the same stream; false with a message when the
  // number is out of range or the bytes cannot be read.
  bool Read(std::istream& in, int number, DscPage& page, std::string& error) const;

 private:
  std::vector<std::uint64_t> starts_;  // each page's "%%Page:" line, then the end of the last page
};

}  // namespace qv::host
