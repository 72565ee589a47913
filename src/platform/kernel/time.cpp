#include "platform/kernel/time.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/machine/current.h"
#include "platform/text/utf.h"
#include "platform/text/wide.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

using Ms = std::int64_t;  // milliseconds since 1601-01-01 00:00 (of whichever clock)
constexpr Ms kUnixEpoch = 11644473600000LL;
constexpr Ms kMsPerDay = 86400000LL;
constexpr Ms kMsPerMinute = 60000LL;

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;  // days since 1970-01-01
}

unsigned DaysInMonth(unsigned y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// 0 Sunday.
unsigned WeekdayOfDays(std::int64_t days) { return static_cast<unsigned>(((days % 7) + 11) % 7); }

Ms ToMs(const SYSTEMTIME& t) {
  std::int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay);
  return (days * kMsPerDay + kUnixEpoch) + t.wHour * 3600000LL + t.wMinute * kMsPerMinute + t.wSecond * 1000LL +
         t.wMilliseconds;
}

SYSTEMTIME FromMs(Ms ms) {
  std::int64_t z = ms / kMsPerDay - kUnixEpoch / kMsPerDay;
  Ms rest = ms % kMsPerDay;
  SYSTEMTIME t{};
  t.wDayOfWeek = static_cast<WORD>(WeekdayOfDays(z));
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  t.wYear = static_cast<WORD>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
  t.wMonth = static_cast<WORD>(m);
  t.wDay = static_cast<WORD>(d);
  t.wHour = static_cast<WORD>(rest / 3600000);
  t.wMinute = static_cast<WORD>(rest / kMsPerMinute % 60);
  t.wSecond = static_cast<WORD>(rest / 1000 % 60);
  t.wMilliseconds = static_cast<WORD>(rest % 1000);
  return t;
}

bool Valid(const SYSTEMTIME& t) {
  return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= DaysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
         t.wMilliseconds < 1000;
}

std::optional<Ms> ParseUtc(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms);
  if (n < 6) return std::nullopt;
  SYSTEMTIME t{static_cast<WORD>(y), static_cast<WORD>(mo), 0, static_cast<WORD>(d), static_cast<WORD>(h),
               static_cast<WORD>(mi), static_cast<WORD>(s), static_cast<WORD>(n == 7 ? ms : 0)};
  if (!Valid(t)) return std::nullopt;
  return ToMs(t);
}

Ms NowUtc() {
  if (auto machine = qv::machine::CurrentMachine()) {
    if (auto fixed = machine->Setting(qv::machine::setting::kFixedTime); fixed && !fixed->empty()) {
      if (auto ms = ParseUtc(*fixed)) return *ms;
    }
  }
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + kUnixEpoch;
}

FILETIME ToFileTime(Ms ms) {
  auto ticks = static_cast<ULONGLONG>(ms) * 10000ULL;
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

bool HasDaylightRules(const TIME_ZONE_INFORMATION& z) { return z.StandardDate.wMonth != 0 && z.DaylightDate.wMonth != 0; }

// The local wall-clock moment of a transition rule in a year.
Ms TransitionLocal(const SYSTEMTIME& rule, unsigned year) {
  SYSTEMTIME t = rule;
  if (rule.wYear == 0) {  // "the n-th <weekday> of the month", 5 = the last
    std::int64_t first = DaysFromCivil(year, rule.wMonth, 1);
    unsigned day = 1 + (rule.wDayOfWeek + 7 - WeekdayOfDays(first)) % 7 + 7 * (rule.wDay - 1u);
    while (day > DaysInMonth(year, rule.wMonth)) day -= 7;
    t.wYear = static_cast<WORD>(year);
    t.wDay = static_cast<WORD>(day);
  }
  return ToMs(t);
}

// Whether daylight time is in effect at a UTC moment.
bool IsDaylight(const TIME_ZONE_INFORMATION& z, Ms utc) {
  if (!HasDaylightRules(z)) return false;
  unsigned year = FromMs(utc - z.Bias * kMsPerMinute).wYear;
  if (z.DaylightDate.wYear != 0 && z.DaylightDate.wYear != year) return false;
  // Daylight time starts at a moment of standard local time and ends at one of daylight time.
  Ms start = TransitionLocal(z.DaylightDate, year) + (z.Bias + z.StandardBias) * kMsPerMinute;
  Ms end = TransitionLocal(z.StandardDate, year) + (z.Bias + z.DaylightBias) * kMsPerMinute;
  if (start < end) return utc >= start && utc < end;
  return !(utc >= end && utc < start);  // southern hemisphere: daylight time spans the new year
}

Ms LocalFromUtc(const TIME_ZONE_INFORMATION& z, Ms utc) {
  if (!HasDaylightRules(z)) return utc - z.Bias * kMsPerMinute;
  LONG bias = z.Bias + (IsDaylight(z, utc) ? z.DaylightBias : z.StandardBias);
  return utc - bias * kMsPerMinute;
}

void CopyName(WCHAR (&dest)[32], const std::string& utf8) { qv::text::CopyBounded(dest, 32, qv::text::FromUtf8(utf8)); }

SYSTEMTIME RuleFromJson(const nlohmann::json& rule) {
  SYSTEMTIME t{};
  if (rule.is_array() && rule.size() >= 4) {
    t.wMonth = rule[0].get<WORD>();
    t.wDayOfWeek = rule[1].get<WORD>();
    t.wDay = rule[2].get<WORD>();
    t.wHour = rule[3].get<WORD>();
  }
  return t;
}

}  // namespace

namespace qv::kernel {

FILETIME FileTimeFromUnix(std::int64_t seconds, long nanoseconds) {
  auto ticks = static_cast<ULONGLONG>((seconds + kUnixEpoch / 1000) * 10000000LL + nanoseconds / 100);
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

TIME_ZONE_INFORMATION MachineTimeZone() {
  TIME_ZONE_INFORMATION z{};
  CopyName(z.StandardName, "Coordinated Universal Time");
  CopyName(z.DaylightName, "Coordinated Universal Time");
  auto machine = machine::CurrentMachine();
  if (!machine) return z;
  auto text = machine->Setting(machine::setting::kTimeZone);
  if (!text) return z;
  try {
    auto j = nlohmann::json::parse(*text);
    z.Bias = j.value("bias", 0);
    z.StandardBias = j.value("standardBias", 0);
    z.DaylightBias = j.value("daylightBias", 0);
    CopyName(z.StandardName, j.value("standardName", std::string()));
    CopyName(z.DaylightName, j.value("daylightName", std::string()));
    if (j.contains("standard")) z.StandardDate = RuleFromJson(j["standard"]);
    if (j.contains("daylight")) z.DaylightDate = RuleFromJson(j["daylight"]);
  } catch (const nlohmann::json::exception&) {
    // A damaged setting reads as UTC rather than failing every clock call.
  }
  return z;
}

}  // namespace qv::kernel

void GetSystemTime(LPSYSTEMTIME systemTime) {
  if (systemTime) *systemTime = FromMs(NowUtc());
}

void GetLocalTime(LPSYSTEMTIME localTime) {
  if (localTime) *localTime = FromMs(LocalFromUtc(qv::kernel::MachineTimeZone(), NowUtc()));
}

void GetSystemTimeAsFileTime(LPFILETIME fileTime) {
  if (fileTime) *fileTime = ToFileTime(NowUtc());
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
  if (!systemTime || !fileTime || !Valid(*systemTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *fileTime = ToFileTime(ToMs(*systemTime));
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (!fileTime || !systemTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONGLONG ticks = (static_cast<ULONGLONG>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
  if (ticks >= 0x8000000000000000ULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SYSTEMTIME t = FromMs(static_cast<Ms>(ticks / 10000));
  if (t.wYear > 30827) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *systemTime = t;
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  if (!fileTime || !localFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONGLONG ticks = (static_cast<ULONGLONG>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
  // As the platform does, the bias in effect now applies, whatever the file time.
  auto zone = qv::kernel::MachineTimeZone();
  Ms now = NowUtc();
  LONGLONG shift = (LocalFromUtc(zone, now) - now) * 10000LL;
  ULONGLONG local = ticks + static_cast<ULONGLONG>(shift);
  *localFileTime = {static_cast<DWORD>(local), static_cast<DWORD>(local >> 32)};
  return TRUE;
}

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION timeZone) {
  if (!timeZone) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  *timeZone = qv::kernel::MachineTimeZone();
  if (!HasDaylightRules(*timeZone)) return TIME_ZONE_ID_UNKNOWN;
  return IsDaylight(*timeZone, NowUtc()) ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* universalTime,
                                     LPSYSTEMTIME localTime) {
  if (!universalTime || !localTime || !Valid(*universalTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TIME_ZONE_INFORMATION zone = timeZone ? *timeZone : qv::kernel::MachineTimeZone();
  *localTime = FromMs(LocalFromUtc(zone, ToMs(*universalTime)));
  return TRUE;
}

BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* localTime,
                                     LPSYSTEMTIME universalTime) {
  if (!localTime || !universalTime || !Valid(*localTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TIME_ZONE_INFORMATION zone = timeZone ? *timeZone : qv::kernel::MachineTimeZone();
  Ms local = ToMs(*localTime);
  Ms utc = local + (zone.Bias + (HasDaylightRules(zone) ? zone.StandardBias : 0)) * kMsPerMinute;
  if (HasDaylightRules(zone)) {
    Ms daylightUtc = local + (zone.Bias + zone.DaylightBias) * kMsPerMinute;
    if (IsDaylight(zone, daylightUtc)) utc = daylightUtc;
  }
  *universalTime = FromMs(utc);
  return TRUE;
}
