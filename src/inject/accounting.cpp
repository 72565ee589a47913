// The accounting lines of the job header (JOBATTR, TIMESTAMP) and the reverse lookup of a
// domain given as an address.
#include "inject/accounting.h"

#include <cstring>
#include <iterator>
#include <string>

#include "config/block.h"
#include "config/job_info.h"
#include "device/environment.h"
#include "devmode/text_copy.h"
#include "inject/compact_date.h"
#include "inject/device_facts.h"
#include "inject/outside_text.h"
#include "inject/pjl_user_name.h"
#include "platform/com/guid.h"
#include "platform/kernel/time.h"
#include "platform/net/winsock.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"

namespace qv::inject {

namespace {

// The UTF-8 text filtered for a quoted PJL value of the encoding.
std::string PjlValue(const std::string& utf8, DWORD encoding) {
  return PjlValueText(qv::text::FromUtf8(utf8), encoding).value_or(std::string());
}

// The job record, freed with the holder.
struct JobRecord {
  JOB_INFO_2W* job = nullptr;
  ~JobRecord() { qv::config::FreeBlock(job); }
};

// Appends one whole line, unless an earlier line was already left out: what follows a line
// that did not fit is left out as well, as a cut text would lose it.
void AppendLine(Fragment<1000>& text, const char* format, const std::string& value) {
  if (text.Refused()) return;
  const size_t mark = text.Mark();
  if (!text.Format(format, value.c_str())) text.Rollback(mark);
}

// The ANSI code page's text of a UTF-16 text; nothing when it does not convert.
std::optional<std::string> AnsiOf(const WCHAR* text) {
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr) != n) return std::nullopt;
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// A new UUID in its ANSI text, and the job's preview identifier: "0", or the UUID when the
// printer offers the preview. Nothing, with the identifier unchanged, when no UUID was made.
std::optional<std::string> MakeJobUuid(OEMPDev* pdev, DEVOBJ* pdevobj) {
  UUID uuid{};
  RPC_WSTR wide = nullptr;
  if (UuidCreate(&uuid) != RPC_S_OK || UuidToStringW(&uuid, &wide) != RPC_S_OK) return std::nullopt;
  std::string ansi = AnsiOf(wide).value_or(std::string());
  RpcStringFreeW(&wide);
  std::memset(pdev->wszJobUuid, 0, sizeof pdev->wszJobUuid);
  pdev->wszJobUuid[0] = u'0';
  if (FeatureOption(pdevobj, u"QVPrintPreview")) {
    WCHAR back[kJobUuidUnits] = {};
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, back, kJobUuidUnits - 1);
    if (n > 0) {
      std::memset(pdev->wszJobUuid, 0, sizeof pdev->wszJobUuid);
      std::memcpy(pdev->wszJobUuid, back, sizeof(WCHAR) * (kJobUuidUnits - 1));
    }
  }
  return ansi;
}

// The submission time (UTC) in local time as 14 digits; nothing when it does not convert.
std::optional<std::string> SubmissionDate(const SYSTEMTIME& submitted) {
  SYSTEMTIME local{};
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &submitted, &local)) return std::nullopt;
  std::string date;
  AppendCompactDateTime(date, local);
  return date;
}

// Seconds since 1970-01-01 UTC, low 32 bits.
unsigned long UnixSecondsNow() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG ticks = static_cast<ULONGLONG>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  constexpr ULONGLONG kEpochTicks = 116444736000000000ULL;  // 1601 to 1970 in 100 ns
  const ULONGLONG seconds = ticks >= kEpochTicks ? (ticks - kEpochTicks) / 10000000ULL : 0;
  return static_cast<unsigned long>(seconds & 0xFFFFFFFFULL);
}

// The text after the last backslash of a path; nothing without a backslash.
std::optional<std::u16string> FileNameOf(const WCHAR* path) {
  std::u16string_view text = qv::text::View(path);
  const size_t slash = text.rfind(u'\\');
  if (slash == std::u16string_view::npos) return std::nullopt;
  return std::u16string(text.substr(slash + 1));
}

}  // namespace

int ResolveAddressToHostName(char* text, char output[260]) {
  std::memset(output, 0, 260);
  if (text == nullptr) return 0;
  if (text[0] == '\\') {
    const size_t length = std::strlen(text);
    const size_t cut = length < 2 ? length : 2;
    std::memmove(text, text + cut, length - cut + 1);
  }
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  int found = 0;
  const ULONG address = inet_addr(text);
  if (address != INADDR_NONE) {
    hostent* host = gethostbyaddr(reinterpret_cast<const char*>(&address), 4, AF_INET);
    if (WSAGetLastError() == 0 && host != nullptr && host->h_name != nullptr) {
      std::strncpy(output, host->h_name, 259);
      found = 1;
    }
  }
  WSACleanup();
  return found;
}

bool FormatAccountingAttributes(IPrintOemDriverPS* helper, OEMPDev* pdev, DEVOBJ* pdevobj, OEMDevMode* devmode,
                                Fragment<1000>& text) {
  if (devmode == nullptr || pdev == nullptr || pdevobj == nullptr) return false;
  HANDLE printer = pdevobj->hPrinter;
  JobRecord record;
  if (!qv::config::GetJobInfo2WithHost(printer, pdev->dwJobId, &record.job) || record.job == nullptr) return false;
  const JOB_INFO_2W& job = *record.job;
  const DWORD encoding = pdev->iPJLEncoding;
  bool valid = true;

  // 1. Domain: the device mode's, else the user's; an address is replaced by its host name.
  std::optional<std::string> domain;
  if (devmode->userDomain[0] != 0) {
    domain = Utf8Of(devmode->userDomain);
  } else if (auto userDomain = qv::device::Environment::Instance().GetUserDomain()) {
    domain = Utf8Of(*userDomain);
  }
  if (!domain) valid = false;
  if (domain) {
    char host[260];
    if (ResolveAddressToHostName(domain->data(), host) == 1) domain = std::string(host);
    else domain->resize(std::strlen(domain->c_str()));
  }

  // 2. User name: the device mode's, else the job's as the header sends it. A name found from
  //    the job makes the text valid again after a failed domain. A device-mode name that the
  //    filter empties takes the header's default name, as the comment line does.
  std::optional<std::string> user;
  const std::u16string_view devmodeName(devmode->userName,
                                        qv::devmode::BoundedLength(devmode->userName, std::size(devmode->userName)));
  std::optional<std::string> devmodeUser = valid ? Utf8Of(devmodeName) : std::nullopt;
  if (valid && devmodeUser && !devmodeUser->empty()) {
    user = PjlUserNameOrDefault(*pdev, devmodeName, printer).value_or(std::string());
  } else if (valid && devmodeUser) {
    user = FormatPJLUserName(helper, pdev, job.pUserName, printer);
  } else {
    user = FormatPJLUserName(helper, pdev, job.pUserName, printer);
    valid = user.has_value();
  }

  // 3. Machine name, without the two backslashes it is given with.
  std::optional<std::string> machine = job.pMachineName ? Utf8Of(job.pMachineName) : std::nullopt;
  if (!machine) valid = false;
  else if (!machine->empty() && (*machine)[0] == '\\') machine->erase(0, machine->size() < 2 ? machine->size() : 2);

  // 4. Submission date in local time.
  std::optional<std::string> date = SubmissionDate(job.Submitted);
  if (!date) valid = false;

  // 5. The job's UUID.
  std::optional<std::string> uuid = MakeJobUuid(pdev, pdevobj);
  if (!uuid) valid = false;

  // 6. and 7. The printing program's description and file name.
  std::optional<std::string> description = Utf8Of(devmode->appDescription);
  if (!description) valid = false;
  std::optional<std::string> appFile;
  if (auto name = FileNameOf(devmode->appPath)) {
    appFile = Utf8Of(*name);
    if (!appFile) valid = false;
  }

  // 8. Account identifier: the user name without the accounting tab, the typed identifier with it.
  //    (Another option gives none: the line is written with an empty value.)
  std::string accountValue;
  auto tab = FeatureOption(pdevobj, u"QVAccountingTabDisplay");
  if (!tab) accountValue = user.value_or(std::string());
  else if (OptionIs(tab, u"QVAccountID")) accountValue = PjlValue(Utf8Of(devmode->accountId).value_or(""), encoding);

  if (!valid) return false;

  const std::string userValue = user.value_or(std::string());
  const std::string machineValue = PjlValue(*machine, encoding);
  const std::string domainValue = PjlValue(domain.value_or(std::string()), encoding);
  const std::string uuidValue = uuid.value_or(std::string());
  const DWORD mode = pdev->iJobAccountingMode;
  auto jobAccountLines = [&] {
    AppendLine(text, "@PJL SET JOBATTR=\"JobAcct1=%s\"\n", userValue);
    AppendLine(text, "@PJL SET JOBATTR=\"JobAcct2=%s\"\n", machineValue);
    AppendLine(text, "@PJL SET JOBATTR=\"JobAcct3=%s\"\n", domainValue);
    AppendLine(text, "@PJL SET JOBATTR=\"JobAcct4=%s\"\n", *date);
    AppendLine(text, "@PJL SET JOBATTR=\"JobAcct5=%s\"\n", uuidValue);
  };
  switch (mode) {
    case kAccountingJobAccount: jobAccountLines(); break;
    case kAccountingTimestamp:
      AppendLine(text, "@PJL SET TIMESTAMP=\"%s\"\n", *date);
      AppendLine(text, "@PJL SET JOBATTR=\"JobAcct5=%s\"\n", uuidValue);
      break;
    case kAccountingJobAccountTime:
      jobAccountLines();
      if (devmode->pdlType == 4) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%lx", UnixSecondsNow());
        AppendLine(text, "@PJL SET TIMESTAMP=\"%s\"\n", hex);
      }
      AppendLine(text, "@PJL SET TIMESTAMP=\"%s\"\n", *date);
      break;
    case kAccountingColorAuth:
    case kAccountingGroupName:
      jobAccountLines();
      AppendLine(text, "@PJL SET JOBATTR=\"JobAcct6=%s\"\n", PjlValue(*description, encoding));
      if (appFile) AppendLine(text, "@PJL SET JOBATTR=\"JobAcct7=%s\"\n", PjlValue(*appFile, encoding));
      AppendLine(text, "@PJL SET JOBATTR=\"JobAcct8=%s\"\n", accountValue);
      AppendLine(text, "@PJL SET JOBATTR=\"JobAcct9=%s\"\n", std::string());
      break;
    default: break;
  }

  WriteNotificationJobFile(printer, pdev->dwJobId, uuidValue.c_str(), user ? userValue.c_str() : nullptr,
                           machineValue.c_str(), domain ? domainValue.c_str() : nullptr);
  return true;
}

}  // namespace qv::inject
