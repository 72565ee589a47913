#include "host/page_index.h"

#include <sstream>
#include <string_view>

namespace qv::host {
namespace {

constexpr size_t kBlockBytes = 64 * 1024;
// Enough of a line's start to tell its DSC keyword.
constexpr size_t kKeywordBytes = 20;

bool Begins(std::string_view line, std::string_view keyword) { return line.substr(0, keyword.size()) == keyword; }

}  // namespace

PageIndex::PageIndex(std::istream& in) {
  std::string block(kBlockBytes, '\0');
  std::string head;  // the first bytes of the current line
  std::uint64_t offset = 0, lineStart = 0;
  int depth = 0;
  bool ended = false;
  auto endLine = [&] {
    if (ended || !Begins(head, "%%")) return;
    if (depth == 0 && Begins(head, "%%Page:")) {
      starts_.push_back(lineStart);
    } else if (depth == 0 && (Begins(head, "%%Trailer") || Begins(head, "%%EOF")) && !starts_.empty()) {
      starts_.push_back(lineStart);
      ended = true;
    } else if (Begins(head, "%%BeginDocument")) {
      ++depth;
    } else if (Begins(head, "%%EndDocument") && depth > 0) {
      --depth;
    }
  };
  while (!ended && in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    for (size_t i = 0; i < got && !ended; ++i) {
      const char c = block[i];
      if (c == '\n') {
        endLine();
        head.clear();
        lineStart = offset + i + 1;
      } else if (head.size() < kKeywordBytes) {
        head += c;
      }
    }
    offset += got;
  }
  if (!ended) {
    endLine();  // the last line, when no line end follows it
    if (!ended && !starts_.empty()) starts_.push_back(offset);
  }
}

bool PageIndex::Read(std::istream& in, int number, DscPage& page, std::string& error) const {
  if (number < 1 || number > pages()) {
    error = "no page " + std::to_string(number);
    return false;
  }
  const std::uint64_t start = starts_[static_cast<size_t>(number - 1)];
  const std::uint64_t end = starts_[static_cast<size_t>(number)];
  // The page's bytes behind a minimal header, read by the same reader as the streamed pages.
  std::string bytes = "%!PS-Adobe-3.0\n";
  const size_t header = bytes.size();
  bytes.resize(header + static_cast<size_t>(end - start));
  in.clear();
  in.seekg(static_cast<std::streamoff>(start));
  in.read(bytes.data() + header, static_cast<std::streamsize>(end - start));
  if (static_cast<std::uint64_t>(in.gcount()) != end - start) {
    error = "page " + std::to_string(number) + " cannot be read again";
    return false;
  }
  std::istringstream one(std::move(bytes));
  DscReader reader(one);
  if (!reader.ReadHead(error) || !reader.NextPage(page, error)) {
    if (error.empty()) error = "page " + std::to_string(number) + " cannot be read again";
    return false;
  }
  return true;
}

}  // namespace qv::host
