// A document as arbitrary bytes. When the streamed reader (DscReader) takes it, the page index
// found in one reading must know as many pages, and each page read again by its offset, in any
// order, must be the streamed reader's page: label, ordinal, page setup and content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/dsc_reader.h"
#include "host/page_index.h"

std::string PageIndexProblem(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream streamed(bytes);
  qv::host::DscReader reader(streamed);
  std::string error;
  if (!reader.ReadHead(error)) return "";  // not DSC: refused before any page is indexed
  std::vector<qv::host::DscPage> pages;
  qv::host::DscPage page;
  while (reader.NextPage(page, error)) pages.push_back(page);

  std::istringstream again(bytes);
  const qv::host::PageIndex index(again);
  if (index.pages() != static_cast<int>(pages.size())) {
    return "the index has " + std::to_string(index.pages()) + " pages, the reader " + std::to_string(pages.size());
  }
  // Backwards, so that every read seeks.
  for (int n = index.pages(); n >= 1; --n) {
    if (!index.Read(again, n, page, error)) return "page " + std::to_string(n) + " not read again: " + error;
    const qv::host::DscPage& want = pages[static_cast<size_t>(n - 1)];
    if (page.label != want.label || page.ordinal != want.ordinal || page.setup != want.setup ||
        page.content != want.content)
      return "page " + std::to_string(n) + " read again differs from the streamed page";
  }
  return "";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!PageIndexProblem(data, size).empty()) std::abort();
  return 0;
}
