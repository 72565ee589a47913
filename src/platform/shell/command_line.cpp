#include "platform/shell/shell.h"

namespace qv::shell {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> args;
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i == line.size()) return args;
  // The program: quoted, or up to the first blank; backslashes are path separators here.
  std::u16string program;
  if (line[i] == u'"') {
    std::size_t end = line.find(u'"', i + 1);
    program = line.substr(i + 1, end == std::u16string_view::npos ? std::u16string_view::npos : end - i - 1);
    i = end == std::u16string_view::npos ? line.size() : end + 1;
  } else {
    while (i < line.size() && !IsBlank(line[i])) program += line[i++];
  }
  args.push_back(std::move(program));

  while (true) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    std::u16string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      if (line[i] == u'\\') {
        std::size_t run = 0;
        while (i < line.size() && line[i] == u'\\') ++run, ++i;
        if (i < line.size() && line[i] == u'"') {
          arg.append(run / 2, u'\\');
          if (run % 2) {
            arg += u'"';
            ++i;
          }
        } else {
          arg.append(run, u'\\');
        }
      } else if (line[i] == u'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          arg += u'"';  // "" inside quotes is one quote
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace qv::shell
