// Arbitrary UTF-16 text (little-endian pairs of the input) as a document or user name, for
// every PJL encoding: through FilterPJLText, PjlValueText, FormatPJLUserName and
// FormatJobNameLine.
//
// Checked: whatever the text, what comes out can stand inside a quoted PJL value: no double
// quote, no control character (C0, DEL, C1), no line or paragraph separator, only units the
// encoding carries; a filtered text is never made of "~" alone; and the job-name line is the
// one line "@PJL JOB NAME="<value>"" LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "device_state/oem_pdev.h"
#include "job_names/pjl_text_filter.h"
#include "inject/outside_text.h"
#include "inject/pjl_header.h"

namespace {

bool UnitFits(char16_t unit, DWORD encoding) {
  if (unit < 0x20 || unit == u'"' || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029) return false;
  if (encoding == 1) return !(unit == u'/' || (unit >= 0xD800 && unit <= 0xDFFF));
  if (encoding == 3) return unit <= 0xFF;
  return unit <= 0x7E;
}

// The UTF-8 bytes of a quoted value: no quote, no C0 or DEL, no C1 (C2 80 to C2 9F), no U+2028
// or U+2029 (E2 80 A8, E2 80 A9).
bool ValueBytesFit(std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    const auto b = static_cast<unsigned char>(value[i]);
    if (b < 0x20 || b == '"' || b == 0x7F) return false;
    if (b == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) <= 0x9F) return false;
    if (value.substr(i, 3) == "\xE2\x80\xA8" || value.substr(i, 3) == "\xE2\x80\xA9") return false;
  }
  return true;
}

std::u16string TextOf(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    text += c;
  }
  return text;
}

}  // namespace

// Empty when every invariant holds, else what broke (the seed tests show it).
std::string PjlTextProblem(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = TextOf(data, size);
  auto pdev = std::make_unique<OEMPDev>();
  for (DWORD encoding = 0; encoding <= 5; ++encoding) {
    const std::string where = " (encoding " + std::to_string(encoding) + ")";
    std::u16string filtered = text;
    const int replaced = qv::inject::FilterPJLText(filtered.data(), qv::inject::PjlEncodingName(encoding));
    filtered.resize(std::char_traits<char16_t>::length(filtered.c_str()));
    bool onlyTilde = !filtered.empty();
    for (const char16_t unit : filtered) {
      if (!UnitFits(unit, encoding)) return "FilterPJLText kept a unit the value cannot carry" + where;
      onlyTilde = onlyTilde && unit == u'~';
    }
    if (replaced && onlyTilde) return "FilterPJLText left a text of tildes" + where;
    if (!replaced && filtered != text) return "FilterPJLText changed a text but answered 0" + where;

    const std::optional<std::string> value = qv::inject::PjlValueText(text, encoding);
    if (!value || !ValueBytesFit(*value)) return "PjlValueText gave no value or one that breaks" + where;

    *pdev = OEMPDev{};
    pdev->iPJLEncoding = encoding;
    const std::optional<std::string> user = qv::inject::FormatPJLUserName(nullptr, pdev.get(), text.c_str(), nullptr);
    if (user && !ValueBytesFit(*user)) return "FormatPJLUserName gave a name that breaks the value" + where;

    text.substr(0, kDocNameUnits - 1).copy(pdev->wszDocName, kDocNameUnits - 1);
    qv::inject::Fragment<1000> line;
    if (qv::inject::FormatJobNameLine(pdev.get(), line) != 1) return "FormatJobNameLine gave no line" + where;
    const std::string_view bytes = line.view();
    constexpr std::string_view kStart = "@PJL JOB NAME=\"";
    if (bytes.substr(0, kStart.size()) != kStart || bytes.size() < kStart.size() + 2 ||
        bytes.substr(bytes.size() - 2) != "\"\n" ||
        !ValueBytesFit(bytes.substr(kStart.size(), bytes.size() - kStart.size() - 2)))
      return "FormatJobNameLine gave a line that is not one whole JOB line" + where;
  }
  return "";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!PjlTextProblem(data, size).empty()) std::abort();
  return 0;
}
