/*
 * Checks the process-wide facts a driver asks for: environment, user and computer names, version,
 * time, locale and debug output. The tests set a fact on the temporary machine and expect the
 * Windows-style call to answer with it rather than with the host's. The environment is a view
 * taken from host and machine together, so host variables are set before the view is reset. Many
 * calls are sized queries, and the tests pin down whether a returned length counts the terminator.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/kernel/debug.h"
#include "platform/kernel/environment.h"
#include "platform/kernel/locale.h"
#include "platform/kernel/system_info.h"
#include "platform/kernel/time.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "support/temp_machine.h"

namespace {

using qv::testing::MachineTest;
using qv::testing::TempMachine;

// Zero is returned for an empty value as well as for a missing one, so both read as "<unset>"
// here.
std::u16string Env(const char16_t* name) {
  WCHAR buffer[512];
  DWORD n = GetEnvironmentVariableW(name, buffer, 512);
  return n ? std::u16string(buffer, n) : u"<unset>";
}

// Sets a host environment variable for the life of the object.
class HostVariable {
 public:
  HostVariable(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, since the pointer from getenv may not outlast
    // the change.
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~HostVariable() {
    // A variable that was set to nothing is put back as empty, and one that was not set is
    // removed; the optional keeps the two apart.
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(MachineTest, EnvironmentOverlaysTheHostExceptWhatTheMachineOwns) {
  machine_->SetEnvironment(u"NWUSERNAME", u"machine-user");
  HostVariable passthrough("KTX_LOG_LEVEL", "3");
  HostVariable session("SESSIONNAME", "ICA-tcp#3");
  HostVariable temp("TEMP", "/tmp/host");
  HostVariable nw("NWUSERNAME", "host-user");
  HostVariable home("HOME", "/root");
  HostVariable tmpdir("TMPDIR", "/var/tmp");
  // Must follow the host changes above, because the view is built from the host's variables as
  // they are from here on.
  qv::kernel::ResetProcessEnvironment();

  EXPECT_EQ(Env(u"ktx_log_level"), u"3");
  EXPECT_EQ(Env(u"SESSIONNAME"), u"ICA-tcp#3");
  // The machine decides TEMP, so the host's folder does not show through.
  EXPECT_EQ(Env(u"TEMP"), u"C:\\Windows\\Temp");
  // Set on both sides; the machine's value wins.
  EXPECT_EQ(Env(u"NWUSERNAME"), u"machine-user");
  EXPECT_EQ(Env(u"HOME"), u"<unset>");
  EXPECT_EQ(Env(u"TMPDIR"), u"<unset>");
  EXPECT_EQ(Env(u"PATH"), u"<unset>");
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);

  // Changes stay in this process's view.
  EXPECT_TRUE(SetEnvironmentVariableW(u"KTX_LOG_LEVEL", u"5"));
  EXPECT_EQ(Env(u"KTX_LOG_LEVEL"), u"5");
  // The host's variable still has its old value, although the view now answers 5.
  EXPECT_STREQ(getenv("KTX_LOG_LEVEL"), "3");
  // A null value removes the name from the view, and the host's 3 does not come back.
  EXPECT_TRUE(SetEnvironmentVariableW(u"Ktx_Log_Level", nullptr));
  EXPECT_EQ(Env(u"KTX_LOG_LEVEL"), u"<unset>");
  // A name may not contain an equals sign.
  EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Environment, AViewBelongsToItsMachine) {
  {
    // The variable is set while the first machine is current. Once that machine is gone, the
    // second must start from a fresh view.
    TempMachine first;
    SetEnvironmentVariableW(u"QV_ONLY_HERE", u"1");
    EXPECT_EQ(Env(u"QV_ONLY_HERE"), u"1");
  }
  TempMachine second;
  EXPECT_EQ(Env(u"QV_ONLY_HERE"), u"<unset>");
}

TEST_F(MachineTest, EnvironmentQueriesAreSized) {
  qv::kernel::ResetProcessEnvironment();
  WCHAR small[4];
  EXPECT_EQ(GetEnvironmentVariableW(u"SystemRoot", small, 4), 11u);  // "C:\Windows" and its terminator
  WCHAR exact[11];
  // Eleven places are just enough for ten characters and the terminator, and success counts only
  // the ten.
  EXPECT_EQ(GetEnvironmentVariableW(u"SystemRoot", exact, 11), 10u);
  SetEnvironmentVariableW(u"EMPTY", u"");
  // An empty value and a missing variable both return 0. The last error tells them apart, so it is
  // set to something else first.
  SetLastError(5);
  EXPECT_EQ(GetEnvironmentVariableW(u"EMPTY", exact, 11), 0u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  // An unknown name keeps its percent signs, and the single one after 100 stays too.
  const WCHAR* source = u"%SystemRoot%\\Temp %NOSUCH% 100%";
  std::u16string expected = u"C:\\Windows\\Temp %NOSUCH% 100%";
  // The count includes the terminator both when asking for the size and when filling the buffer.
  EXPECT_EQ(ExpandEnvironmentStringsW(source, nullptr, 0), expected.size() + 1);
  WCHAR out[64];
  EXPECT_EQ(ExpandEnvironmentStringsW(source, out, 64), expected.size() + 1);
  EXPECT_EQ(std::u16string(out), expected);
}

TEST_F(MachineTest, UserAndComputerNamesAreSizedQueries) {
  machine_->SetCurrentUser({u"bob.smith", u"CORP", u"S-1-5-21-1-2-3-1105", 1});
  // The size goes in as the buffer's capacity and comes back as the length needed, so the second
  // call can use it as it stands.
  DWORD size = 4;
  WCHAR name[16];
  EXPECT_FALSE(GetUserNameW(name, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 10u);  // with the terminator
  EXPECT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(std::u16string(name), u"bob.smith");

  // QVHOST has six characters and needs seven places. This call reports a short buffer with a
  // different error from GetUserNameW.
  size = 6;
  EXPECT_FALSE(GetComputerNameW(name, &size));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, 7u);
  EXPECT_TRUE(GetComputerNameW(name, &size));
  EXPECT_EQ(size, 6u);  // without the terminator
  EXPECT_EQ(std::u16string(name), u"QVHOST");
  char narrow[16];
  size = 16;
  EXPECT_TRUE(GetComputerNameA(narrow, &size));
  EXPECT_STREQ(narrow, "QVHOST");
}

TEST_F(MachineTest, VersionComesFromTheMachineInBothRecordSizes) {
  machine_->SetOsVersion({6, 1, 7601, 2, u"Service Pack 1"});
  OSVERSIONINFOEXW ex{};
  // The size field tells the call which of the two records it was given, so it must be set before
  // the call.
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 6u);
  EXPECT_EQ(ex.dwMinorVersion, 1u);
  EXPECT_EQ(ex.dwBuildNumber, 7601u);
  EXPECT_EQ(std::u16string(ex.szCSDVersion), u"Service Pack 1");
  EXPECT_EQ(ex.wServicePackMajor, 1);
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);

  OSVERSIONINFOW plain{};
  plain.dwOSVersionInfoSize = sizeof plain;
  EXPECT_TRUE(GetVersionExW(&plain));
  // Matches neither record size, so the call must refuse to fill it.
  plain.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExW(&plain));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// Central European time: UTC+1, daylight time from the last Sunday of March 02:00 to the last
// Sunday of October 03:00.
qv::machine::TimeZone CentralEurope() {
  qv::machine::TimeZone z;
  // The bias is what is added to local time to get UTC, in minutes, so UTC+1 is -60.
  z.bias = -60;
  z.standardName = u"W. Europe Standard Time";
  z.daylightName = u"W. Europe Daylight Time";
  // Added to the bias in summer: -60 - 60 = -120, which is UTC+2.
  z.daylightBias = -60;
  // Day 0 is Sunday and week 5 means the last one in the month. The hour is local time just before
  // the change.
  z.standardMonth = 10, z.standardDayOfWeek = 0, z.standardWeek = 5, z.standardHour = 3;
  z.daylightMonth = 3, z.daylightDayOfWeek = 0, z.daylightWeek = 5, z.daylightHour = 2;
  return z;
}

// The weekday is left at 0, so a test that expects another weekday shows that it was computed.
SYSTEMTIME At(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s = 0) { return {y, mo, 0, d, h, mi, s, 0}; }

std::string Text(const SYSTEMTIME& t) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds);
  return buffer;
}

TEST_F(MachineTest, LocalTimeCrossesDaylightTransitions) {
  machine_->SetTimeZone(CentralEurope());
  // Both changes fall at 01:00 UTC: in March 02:00 standard time is 01:00 UTC, and in October
  // 03:00 daylight time is also 01:00 UTC.
  struct Case {
    SYSTEMTIME utc;
    const char* local;
  } cases[] = {
      {At(2024, 1, 15, 12, 0), "2024-01-15 13:00:00.000"},
      {At(2024, 3, 31, 0, 59, 59), "2024-03-31 01:59:59.000"},  // the last second of standard time
      {At(2024, 3, 31, 1, 0), "2024-03-31 03:00:00.000"},       // 02:00 local never happens
      {At(2024, 10, 27, 0, 59, 59), "2024-10-27 02:59:59.000"},
      {At(2024, 10, 27, 1, 0), "2024-10-27 02:00:00.000"},      // 02:00-03:00 local happens twice
      {At(2025, 3, 30, 1, 0), "2025-03-30 03:00:00.000"},
  };
  for (const auto& c : cases) {
    SYSTEMTIME local{};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &c.utc, &local));
    EXPECT_EQ(Text(local), c.local) << Text(c.utc);
  }

  // A southern zone: daylight time spans the new year.
  TIME_ZONE_INFORMATION sydney{};
  // UTC+10, and UTC+11 in daylight time.
  sydney.Bias = -600;
  sydney.DaylightBias = -60;
  // With the year at 0 the date is a rule: the first Sunday of April at 03:00. Daylight time
  // begins on the first Sunday of October at 02:00.
  sydney.StandardDate = {0, 4, 0, 1, 3, 0, 0, 0};
  sydney.DaylightDate = {0, 10, 0, 1, 2, 0, 0, 0};
  SYSTEMTIME local{};
  // January lies between October and April, so it must count as daylight time although the start
  // month is greater than the end month.
  SYSTEMTIME summer = At(2024, 1, 15, 0, 0), winter = At(2024, 7, 1, 0, 0);
  SystemTimeToTzSpecificLocalTime(&sydney, &summer, &local);
  EXPECT_EQ(Text(local), "2024-01-15 11:00:00.000");
  SystemTimeToTzSpecificLocalTime(&sydney, &winter, &local);
  EXPECT_EQ(Text(local), "2024-07-01 10:00:00.000");
}

TEST_F(MachineTest, FixedTimeFreezesTheClock) {
  machine_->SetTimeZone(CentralEurope());
  machine_->SetFixedTime("2024-07-01 10:30:00.250");
  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_EQ(Text(utc), "2024-07-01 10:30:00.250");
  // July is daylight time, so local time is two hours ahead.
  EXPECT_EQ(Text(local), "2024-07-01 12:30:00.250");
  EXPECT_EQ(local.wDayOfWeek, 1);  // Monday
  TIME_ZONE_INFORMATION zone{};
  EXPECT_EQ(GetTimeZoneInformation(&zone), TIME_ZONE_ID_DAYLIGHT);
  EXPECT_EQ(zone.Bias, -60);
  EXPECT_EQ(std::u16string(zone.DaylightName), u"W. Europe Daylight Time");
  EXPECT_EQ(zone.StandardDate.wMonth, 10);
  // In such a rule the day field holds the week number, and 5 is the last Sunday.
  EXPECT_EQ(zone.StandardDate.wDay, 5);

  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  SYSTEMTIME back{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  // The 250 milliseconds must survive the trip through the file time.
  EXPECT_EQ(Text(back), "2024-07-01 10:30:00.250");
}

TEST(Time, FileTimeConversions) {
  SYSTEMTIME epoch = At(1970, 1, 1, 0, 0);
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&epoch, &ft));
  // File times count 100-nanosecond steps from 1601, so 1970 is 11,644,473,600 seconds later,
  // times ten million.
  EXPECT_EQ((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, 116444736000000000ULL);
  SYSTEMTIME leap = At(2024, 2, 29, 23, 59, 59);
  ASSERT_TRUE(SystemTimeToFileTime(&leap, &ft));
  SYSTEMTIME back{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  EXPECT_EQ(Text(back), "2024-02-29 23:59:59.000");
  // The file time carries no weekday and the input had 0, so Thursday is worked out from the date.
  EXPECT_EQ(back.wDayOfWeek, 4);  // Thursday
  // 2023 is not a leap year, so the date does not exist and is refused rather than carried over to
  // 1 March.
  SYSTEMTIME bad = At(2023, 2, 29, 0, 0);
  EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(MachineTest, LocaleFacts) {
  machine_->SetCountry(49);
  machine_->SetUiLanguage(0x0407);
  machine_->SetLocale(0x0407);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0407);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0407u);
  EXPECT_EQ(GetUserDefaultLangID(), 0x0407);

  // Without a buffer the call answers the size needed: two digits and a terminator.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0), 3);
  WCHAR two[2];
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, two, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  // The returned count includes the terminator, so one is taken off. Zero means failure and
  // becomes "<error>".
  auto info = [](LCID lcid, LCTYPE type) {
    WCHAR buffer[80];
    int n = GetLocaleInfoW(lcid, type, buffer, 80);
    return n ? std::u16string(buffer, static_cast<std::size_t>(n - 1)) : u"<error>";
  };
  EXPECT_EQ(info(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY), u"49");
  EXPECT_EQ(info(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE), u"dd.MM.yyyy");
  struct Case {
    LCID lcid;
    const char16_t *language, *country, *codePage, *english, *countryCode;
  } cases[] = {
      {0x0409, u"en", u"US", u"1252", u"English", u"1"},  {0x0809, u"en", u"GB", u"1252", u"English", u"44"},
      {0x040C, u"fr", u"FR", u"1252", u"French", u"33"},  {0x0C0A, u"es", u"ES", u"1252", u"Spanish", u"34"},
      {0x0410, u"it", u"IT", u"1252", u"Italian", u"39"}, {0x0411, u"ja", u"JP", u"932", u"Japanese", u"81"},
      {0x0804, u"zh", u"CN", u"936", u"Chinese", u"86"},  {0x0412, u"ko", u"KR", u"949", u"Korean", u"82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lcid);
    EXPECT_EQ(info(c.lcid, LOCALE_SISO639LANGNAME), c.language);
    EXPECT_EQ(info(c.lcid, LOCALE_SISO3166CTRYNAME), c.country);
    EXPECT_EQ(info(c.lcid, LOCALE_IDEFAULTANSICODEPAGE), c.codePage);
    EXPECT_EQ(info(c.lcid, LOCALE_SENGLANGUAGE), c.english);
    EXPECT_EQ(info(c.lcid, LOCALE_ICOUNTRY), c.countryCode);
  }
  // A locale that is not supported is an error; no other language is answered in its place.
  EXPECT_EQ(info(0x0436, LOCALE_SISO639LANGNAME), u"<error>");
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(MachineTest, ShortDatesFollowTheLocale) {
  SYSTEMTIME date = At(2024, 3, 5, 9, 0);
  auto format = [&](LCID lcid) {
    WCHAR buffer[40];
    int n = GetDateFormatW(lcid, DATE_SHORTDATE, &date, nullptr, buffer, 40);
    return n ? std::u16string(buffer, static_cast<std::size_t>(n - 1)) : u"<error>";
  };
  // This format does not pad day and month, while the next one pads both to two digits.
  EXPECT_EQ(format(0x0409), u"3/5/2024");
  EXPECT_EQ(format(0x0407), u"05.03.2024");
  EXPECT_EQ(format(0x0411), u"2024/03/05");
  WCHAR buffer[40];
  // The quoted part of the pattern is copied as text. "Tue, 5 Mar 24" has 13 characters, 14 with
  // the terminator; the weekday comes from the date, as the field itself is 0.
  EXPECT_EQ(GetDateFormatW(0x0409, 0, &date, u"ddd', 'd MMM yy", buffer, 40), 14);
  EXPECT_EQ(std::u16string(buffer), u"Tue, 5 Mar 24");
}

TEST(Debug, OutputGoesToTheDiagnosticChannel) {
  // Earlier output may still be held, and the test compares the whole list of lines.
  qv::kernel::ClearDiagnostics();
  // The pieces are joined until a line break comes. The one at the start adds no empty line, "6 "
  // and the text after it form one line, and the last line counts though nothing ends it.
  OutputDebugStringW(u"\nCQVCommon::BGetPaperSizeIndices(2)::- 5 ");
  OutputDebugStringA("\n6 ");
  OutputDebugStringW(u"DeviceCapabilities Passed");
  EXPECT_EQ(qv::kernel::DiagnosticLines(),
            (std::vector<std::string>{"CQVCommon::BGetPaperSizeIndices(2)::- 5 ", "6 DeviceCapabilities Passed"}));
  qv::kernel::ClearDiagnostics();
  EXPECT_TRUE(qv::kernel::DiagnosticText().empty());
}

}  // namespace
