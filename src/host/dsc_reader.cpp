#include "host/dsc_reader.h"

namespace qv::host {
namespace {

std::string Rest(const std::string& line, std::string_view keyword) {
  size_t at = keyword.size();
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return line.substr(at);
}

bool IsPageEnd(const std::string& line) {
  return StartsWith(line, "%%Page:") || StartsWith(line, "%%Trailer") || StartsWith(line, "%%EOF");
}

// Nesting of embedded documents, whose own DSC comments belong to them.
void TrackNesting(const std::string& line, int& depth) {
  if (StartsWith(line, "%%BeginDocument")) ++depth;
  else if (StartsWith(line, "%%EndDocument") && depth > 0) --depth;
}

}  // namespace

bool DscReader::ReadLine(std::string& line) {
  if (pending_) {
    line = std::move(*pending_);
    pending_.reset();
    return true;
  }
  if (!std::getline(in_, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool DscReader::ReadHead(std::string& error) {
  std::string line;
  if (!ReadLine(line) || !StartsWith(line, "%!PS-Adobe-")) {
    error = "not DSC-conforming PostScript: the first line is not \"%!PS-Adobe-...\"";
    return false;
  }
  header_.version = line.substr(2);
  // The header: comment lines up to "%%EndComments" or the first line that is not one.
  bool inHeader = true;
  while (inHeader && ReadLine(line)) {
    if (StartsWith(line, "%%EndComments")) break;
    if (!StartsWith(line, "%%") || StartsWith(line, "%%Begin") || StartsWith(line, "%%Page:")) {
      pending_ = line;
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
      header_.otherComments.push_back(line);
    }
  }
  // Prolog and document setup, up to the first page.
  int depth = 0;
  std::string* section = &prolog_;
  while (ReadLine(line)) {
    if (depth == 0 && StartsWith(line, "%%Page:")) {
      pending_ = line;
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
  std::string line;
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
      pending_ = line;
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
  std::string line;
  while (ReadLine(line)) {
    if (StartsWith(line, "%%EOF")) break;
    if (StartsWith(line, "%%Pages:") || StartsWith(line, "%%BoundingBox:")) continue;
    trailer_ += line;
    trailer_ += '\n';
  }
}

}  // namespace qv::host
