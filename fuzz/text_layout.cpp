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

// Empty when the line is "baseline N ", runs of at most 10 cells in all ("(Courier)C",
// "<codes>Gn", "1 B " or "2 B " after a blank), and "F".
std::string RunsProblem(std::string_view line) {
  const size_t n = line.find(" N ");
  if (n == std::string_view::npos || n == 0 || line.substr(0, n).find_first_not_of("0123456789.-") != std::string_view::npos)
    return "a page line that is neither a shown line nor a line of runs";
  if (line.size() < n + 5 || line.back() != 'F') return "a line of runs without its end";
  std::string_view rest = line.substr(n + 3, line.size() - 1 - (n + 3));
  int cells = 0;
  while (!rest.empty() && rest != " ") {
    if (rest[0] == '(') {
      size_t end = 1;
      while (end < rest.size() && rest[end] != ')') end += rest[end] == '\\' ? 2 : 1;
      if (end >= rest.size() || rest.substr(end, 2) != ")C") return "a Courier run that is not well formed";
      const int shown = ShownCharacters(rest.substr(1, end - 1));
      if (shown < 0) return "a string that is not well formed";
      cells += shown;
      rest.remove_prefix(end + 2);
    } else if (rest[0] == '<') {
      const size_t end = rest.find('>');
      if (end == std::string_view::npos || end < 3) return "codes without their end";
      const std::string_view codes = rest.substr(1, end - 1);
      if (codes.size() % 2 != 0 || codes.find_first_not_of("0123456789ABCDEF") != std::string_view::npos)
        return "codes that are not well formed";
      cells += static_cast<int>(codes.size() / 2);
      rest.remove_prefix(end + 1);
      size_t digits = 1;
      while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
      if (rest.substr(0, 1) != "G" || digits == 1) return "codes without their font";
      rest.remove_prefix(digits);
    } else if (rest.substr(0, 1) == " " && rest.size() > 1 && rest[1] != ' ') {
      rest.remove_prefix(1);  // the blank before a box
    } else if (rest.substr(0, 4) == "1 B " || rest.substr(0, 4) == "2 B ") {
      cells += rest[0] - '0';
      rest.remove_prefix(4);
    } else {
      return "a run of no known kind";
    }
  }
  if (cells == 0) return "a line of runs with no run";
  if (cells > 10) return "runs past the line's end";
  return "";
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
    for (std::string line; std::getline(content, line);) {
      if (line == "QVTextDict begin F" || line == "end" || line == "showpage") continue;
      const size_t close = line.rfind(") ");
      if (line.size() > 4 && line[0] == '(' && close != std::string::npos && line.compare(line.size() - 2, 2, " L") == 0) {
        const int shown = ShownCharacters(std::string_view(line).substr(1, close - 1));
        if (shown < 0) return "a string that is not well formed: " + line;
        if (shown > 10) return "a line longer than the page is wide: " + line;
        ++lines;
        continue;
      }
      const std::string problem = RunsProblem(line);
      if (!problem.empty()) return problem + ": " + line;
      ++lines;
    }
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
