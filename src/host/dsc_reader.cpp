#include "host/dsc_reader.h"

#include <cstring>

namespace qv::host {
namespace {

constexpr size_t kBlockBytes = 256 * 1024;

std::string Rest(std::string_view line, std::string_view keyword) {
  size_t at = keyword.size();
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return std::string(line.substr(at));
}

bool IsPageEnd(std::string_view line) {
  return StartsWith(line, "%%Page:") || StartsWith(line, "%%Trailer") || StartsWith(line, "%%EOF");
}

// Nesting of embedded documents, whose own DSC comments belong to them.
void TrackNesting(std::string_view line, int& depth) {
  if (StartsWith(line, "%%BeginDocument")) ++depth;
  else if (StartsWith(line, "%%EndDocument") && depth > 0) --depth;
}

}  // namespace

bool DscReader::Refill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() < kBlockBytes) buffer_.resize(kBlockBytes);
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  in_.read(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
  const auto got = static_cast<size_t>(in_.gcount());
  end_ += got;
  if (got == 0 || !in_) eof_ = true;
  return got > 0;
}

bool DscReader::ReadLine(std::string_view& line) {
  if (pending_) {
    // The line read ahead is handed out once more; it stays valid until the next call.
    lineAhead_ = std::move(*pending_);
    pending_.reset();
    line = lineAhead_;
    return true;
  }
  size_t searched = begin_;
  for (;;) {
    const char* start = buffer_.data() + searched;
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', end_ - searched));
    if (lf != nullptr) {
      const size_t at = static_cast<size_t>(lf - buffer_.data());
      line = std::string_view(buffer_.data() + begin_, at - begin_);
      begin_ = at + 1;
      break;
    }
    const size_t scanned = end_ - begin_;
    if (!Refill()) {
      if (begin_ == end_) return false;
      line = std::string_view(buffer_.data() + begin_, end_ - begin_);  // the last line has no line end
      begin_ = end_;
      break;
    }
    searched = begin_ + scanned;
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

bool DscReader::ReadHead(std::string& error) {
  std::string_view line;
  if (!ReadLine(line) || !StartsWith(line, "%!PS-Adobe-")) {
    error = "not DSC-conforming PostScript: the first line is not \"%!PS-Adobe-...\"";
    return false;
  }
  header_.version = std::string(line.substr(2));
  // The header: comment lines up to "%%EndComments" or the first line that is not one.
  bool inHeader = true;
  while (inHeader && ReadLine(line)) {
    if (StartsWith(line, "%%EndComments")) break;
    if (!StartsWith(line, "%%") || StartsWith(line, "%%Begin") || StartsWith(line, "%%Page:")) {
      pending_ = std::string(line);
      inHeader = false;
      break;
    }
    if (StartsWith(line, "%%Pages:")) {
      const std::string value = Rest(line, "%%Pages:");
      header_.pages = value.empty() || value[0] == '(' ? -1 : std::atoi(value.c_str());
    } else if (StartsWith(line, "%%Title:")) {
      header_.title = Rest(line, "%%Title:");
    } else if (StartsWith(line, "%%Creator:")) {
      header_.creator = Rest(line, "%%Creator:");
    } else if (StartsWith(line, "%%For:")) {
      header_.forWhom = Rest(line, "%%For:");
    } else if (StartsWith(line, "%%BoundingBox:")) {
      header_.boundingBox = Rest(line, "%%BoundingBox:");
    } else if (StartsWith(line, "%%Orientation:")) {
      header_.orientation = Rest(line, "%%Orientation:");
    } else {
      header_.otherComments.emplace_back(line);
    }
  }
  // Prolog and document setup, up to the first page.
  int depth = 0;
  std::string* section = &prolog_;
  while (ReadLine(line)) {
    if (depth == 0 && StartsWith(line, "%%Page:")) {
      pending_ = std::string(line);
      return true;
    }
    if (depth == 0 && (StartsWith(line, "%%Trailer") || StartsWith(line, "%%EOF"))) break;
    TrackNesting(line, depth);
    if (depth == 0 && StartsWith(line, "%%BeginSetup")) {
      section = &setup_;
      continue;
    }
    if (depth == 0 && StartsWith(line, "%%EndSetup")) {
      section = &prolog_;
      continue;
    }
    if (depth == 0 && (StartsWith(line, "%%BeginProlog") || StartsWith(line, "%%EndProlog"))) continue;
    *section += line;
    *section += '\n';
  }
  error = "not DSC-conforming PostScript: the document has no \"%%Page:\" comment";
  return false;
}

bool DscReader::NextPage(DscPage& page, std::string& error) {
  error.clear();
  page = DscPage{};
  if (ended_) return false;
  std::string_view line;
  if (!ReadLine(line)) {
    ended_ = true;
    return false;
  }
  if (!StartsWith(line, "%%Page:")) {
    ended_ = true;
    if (StartsWith(line, "%%Trailer")) ReadTrailer();
    return false;
  }
  const std::string value = Rest(line, "%%Page:");
  const size_t space = value.rfind(' ');
  page.label = space == std::string::npos ? value : value.substr(0, space);
  page.ordinal = space == std::string::npos ? "" : value.substr(space + 1);
  int depth = 0;
  bool inSetup = false;
  while (ReadLine(line)) {
    if (depth == 0 && IsPageEnd(line)) {
      pending_ = std::string(line);
      break;
    }
    TrackNesting(line, depth);
    if (depth == 0 && StartsWith(line, "%%BeginPageSetup")) {
      inSetup = true;
      continue;
    }
    if (depth == 0 && StartsWith(line, "%%EndPageSetup")) {
      inSetup = false;
      continue;
    }
    std::string& into = inSetup ? page.setup : page.content;
    into += line;
    into += '\n';
  }
  ++pagesRead_;
  return true;
}

void DscReader::ReadTrailer() {
  std::string_view line;
  while (ReadLine(line)) {
    if (StartsWith(line, "%%EOF")) break;
    if (StartsWith(line, "%%Pages:") || StartsWith(line, "%%BoundingBox:")) continue;
    trailer_ += line;
    trailer_ += '\n';
  }
}

}  // namespace qv::host
