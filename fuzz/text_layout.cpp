// Arbitrary bytes as a text document, laid out by LayOutText on a page of 10 columns and 3 lines.
//
// Checked: the layout either refuses the input (exit code 2: nothing to print, a NUL byte, or
// binary) or gives DSC PostScript that the document reader reads back with as many pages as it
// answered; every page holds at most 3 lines, each "(string) baseline L" whose string is
// printable ASCII with ( ) and \ escaped and at most 10 characters, non-ASCII only as octal
// escapes of Latin-1 letters (\240 to \377), or a line of placed runs ("baseline N", then
// "(string) x C", "<hex codes> x ax Un G" and "x y w h B" boxes within the line's 60 points,
// closed by "F").
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/document_input.h"
#include "host/dsc_reader.h"
#include "host/print_job.h"

namespace {

constexpr qv::host::PaperGeometry kPaper{100, 100, 0, 0, 60, 40};

// Characters shown by the string body, or -1 when it is not a well-formed body.
int ShownCharacters(std::string_view body) {
  int shown = 0;
  for (size_t i = 0; i < body.size(); ++i, ++shown) {
    const char c = body[i];
    if (c < 0x20 || c > 0x7E || c == '(' || c == ')') return -1;
    if (c != '\\') continue;
    if (i + 1 >= body.size()) return -1;
    const char next = body[i + 1];
    if (next == '(' || next == ')' || next == '\\') {
      ++i;
      continue;
    }
    const std::string_view octal = body.substr(i + 1, 3);
    if (octal.size() != 3 || octal[0] < '2' || octal[0] > '3' || octal[1] < '0' || octal[1] > '7' ||
        octal[2] < '0' || octal[2] > '7' || (octal[0] == '2' && octal[1] < '4'))
      return -1;
    i += 3;
  }
  return shown;
}

}  // namespace

// Empty when every invariant holds, else what broke (the seed tests show it).
std::string TextLayoutProblem(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  int pages = 0;
  try {
    pages = qv::host::LayOutText(in, out, kPaper, "fuzz.txt");
  } catch (const qv::host::JobError& e) {
    return e.exitCode == 2 ? "" : "a refusal with exit code " + std::to_string(e.exitCode);
  }
  if (pages < 1) return "no pages for a text that was not refused";
  std::istringstream postscript(out.str());
  qv::host::DscReader reader(postscript);
  std::string error;
  if (!reader.ReadHead(error)) return "the reader refuses the head: " + error;
  qv::host::DscPage page;
  int read = 0;
  while (reader.NextPage(page, error)) {
    ++read;
    std::istringstream content(page.Content());
    int lines = 0;
    bool placing = false;  // within a line of placed runs
    for (std::string line; std::getline(content, line);) {
      if (line == "QVTextDict begin F" || line == "end" || line == "showpage") continue;
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      if (line == "F" && placing) {
        placing = false;
        continue;
      }
      if (w.size() == 2 && w[1] == "N" && !placing) {
        placing = true;
        ++lines;
        continue;
      }
      if (placing && line.size() > 2 && line[0] == '(' && line.compare(line.size() - 2, 2, " C") == 0) {
        const size_t close = line.rfind(") ");
        const int shown = ShownCharacters(std::string_view(line).substr(1, close - 1));
        const double x = std::atof(line.c_str() + close + 2);
        if (shown < 0) return "a string that is not well formed: " + line;
        if (x < 0 || x / 6 + shown > 10.01) return "a run past the line's end: " + line;
        continue;
      }
      if (placing && w.size() == 5 && w[4] == "G" && w[0].size() >= 4 && w[0].front() == '<' && w[0].back() == '>') {
        const std::string codes = w[0].substr(1, w[0].size() - 2);
        if (codes.size() % 2 != 0 || codes.find_first_not_of("0123456789ABCDEF") != std::string::npos)
          return "codes that are not well formed: " + line;
        const double x = std::atof(w[1].c_str());
        if (x < -1 || x / 6 + static_cast<double>(codes.size()) / 2 > 10.01) return "a run past the line's end: " + line;
        continue;
      }
      if (placing && w.size() == 5 && w[4] == "B") {
        const double x = std::atof(w[0].c_str()), width = std::atof(w[2].c_str());
        if (x < 0 || x + width > 60) return "a box past the line's end: " + line;
        continue;
      }
      const size_t close = line.rfind(") ");
      if (placing || line.empty() || line[0] != '(' || close == std::string::npos || line.size() < 4 ||
          line.compare(line.size() - 2, 2, " L") != 0)
        return "a page line that is no shown line: " + line;
      const int shown = ShownCharacters(std::string_view(line).substr(1, close - 1));
      if (shown < 0) return "a string that is not well formed: " + line;
      if (shown > 10) return "a line longer than the page is wide: " + line;
      ++lines;
    }
    if (placing) return "a line of placed runs without its end";
    if (lines > 3) return "more lines than fit the page";
  }
  if (!error.empty()) return "the reader refuses a page: " + error;
  if (read != pages) return "the reader reads " + std::to_string(read) + " pages of " + std::to_string(pages);
  return "";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!TextLayoutProblem(data, size).empty()) std::abort();
  return 0;
}
