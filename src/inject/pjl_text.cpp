#include "inject/pjl_text.h"

#include "config/job_info.h"
#include "config/text_convert.h"
#include "job_names/pjl_text_filter.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"

namespace qv::inject {

std::u16string_view BoundedText(const WCHAR* text, size_t units) {
  if (text == nullptr) return {};
  size_t n = 0;
  while (n < units && text[n] != 0) ++n;
  return {text, n};
}

std::u16string FilteredPjlText(std::u16string_view text, DWORD encodingIndex, bool* replaced) {
  std::u16string copy(text);
  const int any = FilterPJLText(copy.data(), PjlEncodingName(encodingIndex));
  // The filter ends an emptied text at its first unit; a unit 0 inside the view ends it too.
  copy.resize(qv::text::Length(copy.c_str()));
  if (replaced != nullptr) *replaced = any != 0;
  return copy;
}

std::optional<std::string> AnsiOf(std::u16string_view text) {
  const std::u16string terminated(text);
  char* converted = nullptr;
  if (!qv::config::ToMultiByte(terminated.c_str(), &converted, CP_ACP)) return std::nullopt;
  std::string out(converted);
  qv::config::FreeBlock(converted);
  return out;
}

JobRecord::JobRecord(HANDLE printer, DWORD jobId) {
  if (printer == nullptr || !qv::config::GetJobInfo2(printer, jobId, &record_, nullptr)) record_ = nullptr;
}

}  // namespace qv::inject
