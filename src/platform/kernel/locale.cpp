/*
 * Answers locale facts and formatted dates by combining a fixed table of locales with the current
 * machine's settings. A query first resolves the special locale identifiers to a concrete one,
 * looks up its table entry, builds the result as a string and passes it to Answer, which applies
 * the shared buffer-size rules. Numeric items can instead be copied out as a raw DWORD. Failures
 * go through Fail, which sets the last error and gives 0.
 */
#include "platform/kernel/locale.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/kernel/locale_table.h"
#include "platform/kernel/time.h"
#include "platform/machine/current.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Falls back when there is no machine, no such setting or an empty one. Text that does not start
// with a number gives 0, not the fallback.
DWORD NumberSetting(std::string_view name, DWORD fallback) {
  auto m = qv::machine::CurrentMachine();
  if (!m) return fallback;
  auto v = m->Setting(name);
  if (!v || v->empty()) return fallback;
  return static_cast<DWORD>(std::strtoul(v->c_str(), nullptr, 10));
}

// Compares the low 16 bits only, so naming the machine's own language explicitly counts as the
// user's locale too.
bool IsUserLocale(LCID locale) {
  return locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT || locale == LOCALE_NEUTRAL ||
         (locale & 0xFFFF) == (qv::kernel::MachineLocale() & 0xFFFF);
}

LCID Resolve(LCID locale) {
  if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT || locale == LOCALE_NEUTRAL)
    return qv::kernel::MachineLocale();
  // Invariant borrows the en-US entry, but IsUserLocale does not list it among the default
  // identifiers.
  if (locale == LOCALE_INVARIANT) return 0x0409;
  return locale;
}

// The text "1252" needs 5 units: size 0 answers 5 and writes nothing, size 4 fails, and size 5
// writes the text with its terminator.
int Answer(std::u16string_view text, LPWSTR data, int size) {
  int needed = static_cast<int>(text.size() + 1);
  if (size == 0) return needed;
  if (size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  text.copy(data, text.size());
  data[text.size()] = 0;
  return needed;
}

std::u16string Number(DWORD value) { return qv::text::FromUtf8(std::to_string(value)); }

// The width is a minimum and nothing is cut: 7 at width 2 gives "07", 12 at width 1 gives "12".
std::u16string Pad(unsigned value, std::size_t width) {
  std::u16string digits = qv::text::FromUtf8(std::to_string(value));
  while (digits.size() < width) digits.insert(digits.begin(), u'0');
  return digits;
}

constexpr const char16_t* kDays[] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
constexpr const char16_t* kMonths[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                       u"July",    u"August",   u"September", u"October", u"November", u"December"};

// Walks the picture in runs of one repeated character, the run's length choosing the form. For
// Monday 5 March, "dddd, d' de 'MMMM" gives "Monday, 5 de March".
std::u16string FormatDate(std::u16string_view picture, const SYSTEMTIME& t) {
  std::u16string out;
  std::size_t i = 0;
  while (i < picture.size()) {
    WCHAR c = picture[i];
    if (c == u'\'') {
      std::size_t close = picture.find(u'\'', i + 1);
      // An unclosed quote takes the rest of the picture as literal text.
      if (close == std::u16string_view::npos) close = picture.size();
      if (close == i + 1) out += u'\'';  // '' is a quote
      else out += picture.substr(i + 1, close - i - 1);
      i = close + 1;
      continue;
    }
    std::size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    if (c == u'd') {
      if (run <= 2) out += Pad(t.wDay, run);
      else {
        std::u16string_view name = kDays[t.wDayOfWeek % 7];
        out += run == 3 ? name.substr(0, 3) : name;
      }
    } else if (c == u'M') {
      if (run <= 2) out += Pad(t.wMonth, run);
      else {
        // Shifts months 1 to 12 onto indexes 0 to 11 without going negative: 1 + 11 is 12, which
        // wraps to 0.
        std::u16string_view name = kMonths[(t.wMonth + 11) % 12];
        out += run == 3 ? name.substr(0, 3) : name;
      }
    } else if (c == u'y') {
      // The year 2005 gives "5" for "y" and "05" for "yy"; three or more letters give "2005".
      if (run <= 2) out += Pad(t.wYear % 100, run);
      else out += Pad(t.wYear, 4);
    } else if (c == u'g') {
      out += u"A.D.";
    } else {
      out.append(run, c);
    }
    i += run;
  }
  return out;
}

}  // namespace

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size) {
  if (size < 0 || (size > 0 && !data)) return Fail(ERROR_INVALID_PARAMETER);
  bool returnNumber = (type & LOCALE_RETURN_NUMBER) != 0;
  // Both modifier bits come off so that the switch sees the bare item.
  LCTYPE item = type & ~(LOCALE_NOUSEROVERRIDE | LOCALE_RETURN_NUMBER);
  const auto* entry = qv::kernel::FindLocale(Resolve(locale));
  if (!entry) return Fail(ERROR_INVALID_PARAMETER);

  // Stays empty for text items, which is how a request for a number from one of them is refused
  // below.
  std::optional<DWORD> number;
  std::u16string text;
  switch (item) {
    case LOCALE_ICOUNTRY:
      number = IsUserLocale(locale) ? NumberSetting(qv::machine::setting::kCountry, static_cast<DWORD>(entry->country))
                                    : static_cast<DWORD>(entry->country);
      break;
    case LOCALE_IDEFAULTANSICODEPAGE: number = entry->ansiCodePage; break;
    case LOCALE_IDEFAULTCODEPAGE: number = entry->oemCodePage; break;
    case LOCALE_SENGLANGUAGE: text = entry->englishLanguage; break;
    case LOCALE_SENGCOUNTRY: text = entry->englishCountry; break;
    case LOCALE_SISO639LANGNAME: text = entry->iso639; break;
    case LOCALE_SISO3166CTRYNAME: text = entry->iso3166; break;
    case LOCALE_SSHORTDATE: text = entry->shortDate; break;
    case LOCALE_SLONGDATE: text = entry->longDate; break;
    case LOCALE_SDECIMAL: text = entry->decimal; break;
    case LOCALE_STHOUSAND: text = entry->thousand; break;
    default: return Fail(ERROR_INVALID_FLAGS);
  }
  if (returnNumber) {
    if (!number) return Fail(ERROR_INVALID_FLAGS);
    // A DWORD fills two 16-bit units; sizes here count units, not bytes, and no terminator is
    // added.
    constexpr int kUnits = sizeof(DWORD) / sizeof(WCHAR);
    if (size == 0) return kUnits;
    if (size < kUnits) return Fail(ERROR_INSUFFICIENT_BUFFER);
    DWORD value = *number;
    // Copied bytewise because a buffer of WCHARs need not be aligned for a DWORD.
    std::memcpy(data, &value, sizeof value);
    return kUnits;
  }
  if (number) text = Number(*number);
  return Answer(text, data, size);
}

LANGID GetUserDefaultUILanguage() { return static_cast<LANGID>(NumberSetting(qv::machine::setting::kUiLanguage, 0x0409)); }
LANGID GetSystemDefaultUILanguage() { return GetUserDefaultUILanguage(); }
LCID GetUserDefaultLCID() { return qv::kernel::MachineLocale(); }
LCID GetSystemDefaultLCID() { return qv::kernel::MachineLocale(); }
LANGID GetUserDefaultLangID() { return static_cast<LANGID>(GetUserDefaultLCID() & 0xFFFF); }
LANGID GetSystemDefaultLangID() { return static_cast<LANGID>(GetSystemDefaultLCID() & 0xFFFF); }

int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR dateString, int size) {
  if (size < 0 || (size > 0 && !dateString)) return Fail(ERROR_INVALID_PARAMETER);
  // A caller's own picture and a request for a standard one contradict each other.
  if (format && (flags & (DATE_SHORTDATE | DATE_LONGDATE))) return Fail(ERROR_INVALID_FLAGS);
  const auto* entry = qv::kernel::FindLocale(Resolve(locale));
  if (!entry) return Fail(ERROR_INVALID_PARAMETER);
  SYSTEMTIME t{};
  if (date) {
    // The round trip refuses dates that cannot be converted and works out the weekday, so the
    // caller's wDayOfWeek does not matter.
    FILETIME check{};
    if (!SystemTimeToFileTime(date, &check)) return 0;
    FileTimeToSystemTime(&check, &t);  // fills in the day of the week
  } else {
    GetLocalTime(&t);
  }
  // With neither flag set the short picture is used; with both set the long one wins.
  std::u16string_view picture = format ? std::u16string_view(format)
                                       : std::u16string_view((flags & DATE_LONGDATE) ? entry->longDate : entry->shortDate);
  return Answer(FormatDate(picture, t), dateString, size);
}
