// The locales the platform knows (internal to the platform layer): the facts GetLocaleInfoW
// answers and the code pages the text conversions use.
#pragma once

#include "platform/win/types.h"

namespace qv::kernel {

struct LocaleEntry {
  LCID lcid;
  const char16_t* iso639;          // LOCALE_SISO639LANGNAME
  const char16_t* iso3166;         // LOCALE_SISO3166CTRYNAME
  const char16_t* englishLanguage; // LOCALE_SENGLANGUAGE
  const char16_t* englishCountry;  // LOCALE_SENGCOUNTRY
  int country;                     // LOCALE_ICOUNTRY (international dialling code)
  UINT ansiCodePage;
  UINT oemCodePage;
  const char16_t* shortDate;       // LOCALE_SSHORTDATE picture
  const char16_t* longDate;        // LOCALE_SLONGDATE picture
  const char16_t* decimal;         // LOCALE_SDECIMAL
  const char16_t* thousand;        // LOCALE_STHOUSAND
};

// The entry of a locale id, or null.
const LocaleEntry* FindLocale(LCID lcid);
// The machine's user locale (setting "locale"; 0x0409 without a machine).
LCID MachineLocale();

}  // namespace qv::kernel
