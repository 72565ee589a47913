#include "preview/preview_command_line.h"

#include <algorithm>

namespace qv::preview {

namespace {

void AppendNumber(std::u16string& line, long value) {
  const std::string digits = std::to_string(value);
  line.append(digits.begin(), digits.end());
}

std::u16string_view FormName(const DEVMODEW& devmode) {
  const WCHAR* begin = devmode.dmFormName;
  const WCHAR* end = std::find(begin, begin + CCHFORMNAME, u'\0');  // a full field has no terminator
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

void AppendQuotedArgument(std::u16string& line, std::u16string_view text) {
  line += u'"';
  std::size_t backslashes = 0;
  for (char16_t c : text) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      line.append(2 * backslashes + 1, u'\\');
    } else {
      line.append(backslashes, u'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, u'\\');  // before the closing quote
  line += u'"';
}

std::u16string PreviewArguments(std::u16string_view printerName, const DEVMODEW& devmode,
                                std::u16string_view applicationName, std::u16string_view documentName) {
  std::u16string line = u"-printername ";
  AppendQuotedArgument(line, printerName);
  line += u" -papersize ";
  AppendQuotedArgument(line, FormName(devmode));
  line += u" -width ";
  AppendNumber(line, devmode.dmPaperWidth);
  line += u" -length ";
  AppendNumber(line, devmode.dmPaperLength);
  line += u" -orientation ";
  AppendNumber(line, devmode.dmOrientation);
  line += u" -copies ";
  AppendNumber(line, devmode.dmCopies);
  line += u" -collation ";
  AppendNumber(line, devmode.dmCollate);
  line += u" -appname ";
  AppendQuotedArgument(line, applicationName);
  line += u" -docname ";
  AppendQuotedArgument(line, documentName);
  return line;
}

}  // namespace qv::preview
