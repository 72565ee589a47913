#include "inject/outside_text.h"

#include "job_names/pjl_text_filter.h"
#include "platform/text/utf.h"

namespace qv::inject {

std::optional<std::string> Utf8Of(std::u16string_view text) {
  // As the system's conversion does, a lone surrogate becomes U+FFFD.
  std::string out;
  if (!qv::text::EncodeUtf8(text.data(), text.size(), false, out)) return std::nullopt;
  return out;
}

std::optional<std::string> Utf8Of(const WCHAR* text) {
  if (text == nullptr) return std::nullopt;
  return Utf8Of(qv::text::View(text));
}

std::optional<std::string> PjlValueText(std::u16string_view text, DWORD encodingIndex) {
  std::u16string copy(text);
  FilterPJLText(copy.data(), PjlEncodingName(encodingIndex));
  return Utf8Of(copy.c_str());
}

std::string Utf8Prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace qv::inject
