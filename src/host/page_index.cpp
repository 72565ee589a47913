#include "host/page_index.h"

namespace qv::host {

PageIndex::PageIndex(std::istream& in, size_t blockBytes) : in_(in), reader_(in, blockBytes) {
  std::string error;
  if (reader_.ReadHead(error)) pages_ = reader_.pages();
}

bool PageIndex::Read(std::istream& in, int number, DscPage& page, std::string& error) const {
  if (&in != &in_) {
    error = "pages are read again from the stream they were indexed in";
    return false;
  }
  if (number < 1 || number > pages_) {
    error = "no page " + std::to_string(number);
    return false;
  }
  return reader_.ReadPage(number, page, error);
}

}  // namespace qv::host
