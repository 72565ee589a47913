// A document as arbitrary bytes. When the reader (DscReader) takes it:
// - read in small blocks (lines in pieces, data sections in parts) it gives the same header,
//   prolog, setup, pages and trailer as read in the usual 256 KB blocks (a page's setup and
//   content together: a setup line longer than a block goes on in the content);
// - the page index knows as many pages, and each page read again by its offset, in any order,
//   is the streamed page;
// - nothing it hands out holds a UEL, and every part ends at a line end;
// - read once, in order (ReadHeadOnce), in either block size, the same holds, and unless a
//   structure comment never closes the pages and the trailer are the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/dsc_reader.h"
#include "host/page_index.h"

namespace {

struct ReadDocument {
  bool dsc = false;
  std::string error;
  qv::host::DscHeader header;
  std::string prolog, setup, trailer;
  struct Page {
    std::string label, ordinal, body;  // body: the page's setup and content
  };
  std::vector<Page> pages;
};

std::string Problem(const std::string& what, std::string_view bytes) {
  if (bytes.find(qv::host::kUel) != std::string_view::npos) return what + " holds a UEL";
  if (!bytes.empty() && bytes.back() != '\n') return what + " does not end at a line end";
  return "";
}

ReadDocument Read(const std::string& bytes, size_t blockBytes, std::string& problem, bool once = false,
                  size_t* unclosed = nullptr) {
  ReadDocument document;
  std::istringstream in(bytes);
  qv::host::DscReader reader(in, blockBytes);
  if (!(once ? reader.ReadHeadOnce(document.error) : reader.ReadHead(document.error))) return document;
  if (unclosed != nullptr) *unclosed = reader.unclosedStructures();
  document.dsc = true;
  document.header = reader.header();
  auto into = [](std::string& text) { return [&text](std::string_view b) { text.append(b); }; };
  std::string error;
  if (!reader.WriteProlog(into(document.prolog), error) || !reader.WriteSetup(into(document.setup), error)) {
    problem = "the prolog or the setup cannot be read: " + error;
    return document;
  }
  qv::host::DscPage page;
  error.clear();
  while (reader.NextPage(page, error)) {
    std::string content;
    if (!page.WriteContent(into(content), error)) problem = "a page cannot be read: " + error;
    // Read once, a setup that ends inside a line (where data began) goes on in the content.
    const std::vector<std::string> problems =
        once ? std::vector<std::string>{Problem("a page", page.setup + content)}
             : std::vector<std::string>{Problem("a page setup", page.setup), Problem("a page's content", content)};
    for (const std::string& p : problems) {
      if (problem.empty()) problem = p;
    }
    document.pages.push_back({page.label, page.ordinal, page.setup + content});
  }
  if (once && !error.empty() && document.pages.empty()) {
    document.dsc = false;  // found out when its pages were asked for
    document.error = error;
    return document;
  }
  if (!error.empty() || !reader.WriteTrailer(into(document.trailer), error)) problem = "cannot be read: " + error;
  for (const std::string& p : {Problem("the prolog", document.prolog), Problem("the setup", document.setup),
                               Problem("the trailer", document.trailer)}) {
    if (problem.empty()) problem = p;
  }
  return document;
}

bool SameHeader(const qv::host::DscHeader& a, const qv::host::DscHeader& b) {
  return a.version == b.version && a.title == b.title && a.creator == b.creator && a.forWhom == b.forWhom &&
         a.pages == b.pages && a.boundingBox == b.boundingBox && a.orientation == b.orientation &&
         a.otherComments == b.otherComments;
}

}  // namespace

std::string PageIndexProblem(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t smallBlock = 512 + size % 509;
  std::string problem;
  size_t unclosed = 0;
  const ReadDocument usual = Read(bytes, qv::host::kDscBlockBytes, problem, false, &unclosed);
  if (!problem.empty()) return problem;
  for (const size_t block : {qv::host::kDscBlockBytes, smallBlock}) {
    const ReadDocument once = Read(bytes, block, problem, true);
    if (!problem.empty()) return "read once: " + problem;
    if (once.dsc != usual.dsc && unclosed == 0) return "read once, it is DSC when the outline says not, or not when it says";
    if (!usual.dsc || !once.dsc || unclosed != 0) continue;
    if (!SameHeader(usual.header, once.header)) return "read once, the header differs";
    if (once.trailer != usual.trailer) return "read once, the trailer differs";
    if (once.pages.size() != usual.pages.size()) return "read once, the number of pages differs";
    for (size_t n = 0; n < usual.pages.size(); ++n) {
      const auto &a = usual.pages[n], &b = once.pages[n];
      if (a.label != b.label || a.ordinal != b.ordinal || a.body != b.body) {
        return "read once, page " + std::to_string(n + 1) + " differs";
      }
    }
  }
  const ReadDocument small = Read(bytes, smallBlock, problem);
  if (!problem.empty()) return "in small blocks: " + problem;
  if (usual.dsc != small.dsc || usual.error != small.error) return "small blocks change whether it is DSC";
  if (!usual.dsc) return "";  // not DSC: refused before any page is indexed
  if (!SameHeader(usual.header, small.header)) return "small blocks change the header";
  if (usual.prolog != small.prolog || usual.setup != small.setup || usual.trailer != small.trailer) {
    return "small blocks change the prolog, the setup or the trailer";
  }
  if (usual.pages.size() != small.pages.size()) return "small blocks change the number of pages";
  for (size_t n = 0; n < usual.pages.size(); ++n) {
    const auto &a = usual.pages[n], &b = small.pages[n];
    if (a.label != b.label || a.ordinal != b.ordinal || a.body != b.body) {
      return "small blocks change page " + std::to_string(n + 1);
    }
  }

  std::istringstream again(bytes);
  const qv::host::PageIndex index(again, smallBlock);
  if (index.pages() != static_cast<int>(usual.pages.size())) {
    return "the index has " + std::to_string(index.pages()) + " pages, the reader " + std::to_string(usual.pages.size());
  }
  // Backwards, so that every read seeks.
  qv::host::DscPage page;
  std::string error;
  for (int n = index.pages(); n >= 1; --n) {
    if (!index.Read(again, n, page, error)) return "page " + std::to_string(n) + " not read again: " + error;
    const auto& want = usual.pages[static_cast<size_t>(n - 1)];
    if (page.label != want.label || page.ordinal != want.ordinal || page.setup + page.Content() != want.body)
      return "page " + std::to_string(n) + " read again differs from the streamed page";
  }
  return "";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!PageIndexProblem(data, size).empty()) std::abort();
  return 0;
}
