#include "job_names/stored_job_name.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "job_names/pjl_text_filter.h"
#include "platform/kernel/locale.h"
#include "platform/kernel/time.h"
#include "platform/spooler/spooler.h"
#include "platform/text/wide.h"

namespace qv::inject {

namespace {

// Window titles that applications put before the document's own name.
constexpr std::u16string_view kApplicationPrefixes[] = {
    u"Microsoft Word - ",    u"Microsoft PowerPoint - ", u"Microsoft Outlook - ", u"Harvard Graphics - ",
    u"Word Pro - ",          u"1-2-3 - ",                u"Lotus Organizer - ",   u"Freelance Graphics - ",
    u"iGrafx Designer 1 - ", u"iGrafx Image ",
};

constexpr std::size_t kLongName = 17;

std::u16string_view ShortenDocumentName(std::u16string_view name) {
  if (name.size() <= kLongName) return name;
  for (std::u16string_view prefix : kApplicationPrefixes) {
    if (name.starts_with(prefix)) {
      name.remove_prefix(prefix.size());
      break;
    }
  }
  if (name.size() > kLongName) {
    if (auto slash = name.rfind(u'/'); slash != std::u16string_view::npos) name.remove_prefix(slash + 1);
    if (auto backslash = name.rfind(u'\\'); backslash != std::u16string_view::npos) name.remove_prefix(backslash + 1);
  }
  return name;
}

bool ReadSubmissionTime(HANDLE printer, DWORD jobId, SYSTEMTIME& submitted) {
  DWORD needed = 0;
  GetJobW(printer, jobId, 2, nullptr, 0, &needed);
  if (needed < sizeof(JOB_INFO_2W)) return false;
  auto block = std::make_unique<BYTE[]>(needed);
  if (!GetJobW(printer, jobId, 2, block.get(), needed, &needed)) return false;
  submitted = reinterpret_cast<const JOB_INFO_2W*>(block.get())->Submitted;
  return true;
}

}  // namespace

void FormatSubmissionName(const SYSTEMTIME& submitted, WCHAR* name) {
  name[0] = 0;
  WCHAR date[64] = {};
  if (GetDateFormatW(GetUserDefaultLCID(), DATE_SHORTDATE, &submitted, nullptr, date, 64) == 0) return;
  SYSTEMTIME local = submitted;
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &submitted, &local)) local = submitted;

  // The short date, re-joined with "/" after its first two parts, every part at least two wide.
  std::u16string joined;
  std::u16string_view rest(date);
  for (int part = 0; part < 3 && !rest.empty(); ++part) {
    std::size_t end = part < 2 ? rest.find_first_of(u"/-.") : std::u16string_view::npos;
    std::u16string_view piece = rest.substr(0, end);
    if (piece.size() < 2) joined += u'0';
    joined += piece;
    if (end == std::u16string_view::npos) break;
    joined += u'/';
    rest.remove_prefix(end + 1);
  }
  char clock[16];
  std::snprintf(clock, sizeof clock, " %02d:%02d", local.wHour % 100, local.wMinute % 100);
  for (const char* c = clock; *c != 0; ++c) joined += static_cast<char16_t>(*c);
  qv::text::CopyBounded(name, kStoredJobNameUnits, joined);
}

void MakeStoredJobName(HANDLE printer, DWORD jobId, const WCHAR* documentName, WCHAR* name,
                       const char* encoding) {
  if (name == nullptr) return;
  name[0] = 0;
  if (documentName != nullptr) {
    qv::text::CopyBounded(name, kStoredJobNameUnits, ShortenDocumentName(documentName));
    FilterPJLText(name, encoding);
    if (name[0] != 0) return;
  }
  SYSTEMTIME submitted{};
  if (printer != nullptr && jobId != 0 && ReadSubmissionTime(printer, jobId, submitted)) {
    FormatSubmissionName(submitted, name);
    FilterPJLText(name, encoding);
  }
  if (name[0] == 0) qv::text::CopyBounded(name, kStoredJobNameUnits, u"UNTITLED");
}

}  // namespace qv::inject
