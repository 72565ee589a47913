// System time, local time and the machine's time zone.
//
// The clock is the machine's "fixed_time" setting when it has one (UTC, 'YYYY-MM-DD
// hh:mm:ss.mmm'; the clock then stands still so that output is repeatable), the real clock
// otherwise. The time zone is the machine's (Machine::SetTimeZone); daylight time follows its
// transition rules (month, day of week, week of month with 5 = last, hour of local time).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/types.h"

struct TIME_ZONE_INFORMATION {
  LONG Bias;  // minutes: UTC = local time + Bias
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
};
using LPTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;
static_assert(offsetof(TIME_ZONE_INFORMATION, StandardName) == 4);
static_assert(offsetof(TIME_ZONE_INFORMATION, StandardDate) == 68);
static_assert(offsetof(TIME_ZONE_INFORMATION, StandardBias) == 84);
static_assert(offsetof(TIME_ZONE_INFORMATION, DaylightName) == 88);
static_assert(offsetof(TIME_ZONE_INFORMATION, DaylightDate) == 152);
static_assert(offsetof(TIME_ZONE_INFORMATION, DaylightBias) == 168);
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172);

inline constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
inline constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
inline constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
inline constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFF;

QV_PLATFORM_API void GetSystemTime(LPSYSTEMTIME systemTime);
QV_PLATFORM_API void GetLocalTime(LPSYSTEMTIME localTime);
QV_PLATFORM_API void GetSystemTimeAsFileTime(LPFILETIME fileTime);
// ERROR_INVALID_PARAMETER for a field out of range (wDayOfWeek is ignored).
QV_PLATFORM_API BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
QV_PLATFORM_API BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
QV_PLATFORM_API BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
// Answers TIME_ZONE_ID_UNKNOWN for a zone without daylight time, else whether daylight time
// is in effect now.
QV_PLATFORM_API DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION timeZone);
// A null zone is the machine's.
QV_PLATFORM_API BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* timeZone,
                                                     const SYSTEMTIME* universalTime, LPSYSTEMTIME localTime);
QV_PLATFORM_API BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* timeZone,
                                                     const SYSTEMTIME* localTime, LPSYSTEMTIME universalTime);

namespace qv::kernel {

// FILETIME (100-ns ticks since 1601-01-01 UTC) of a Unix time.
QV_PLATFORM_API FILETIME FileTimeFromUnix(std::int64_t seconds, long nanoseconds);
// The machine's zone as a record.
QV_PLATFORM_API TIME_ZONE_INFORMATION MachineTimeZone();

}  // namespace qv::kernel
