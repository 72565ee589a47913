/*
 * Holds the fixed facts for each supported locale and the machine's choice of locale. FindLocale
 * scans the table by language identifier, and MachineLocale reads the identifier from the
 * machine's settings. The two are independent: a configured locale need not be in the table, so a
 * caller must be ready for a null entry.
 */
#include "platform/kernel/locale_table.h"

#include <cstdlib>
#include <string>

#include "platform/machine/current.h"

namespace qv::kernel {

namespace {

// The languages the driver ships in, with the defaults Windows gives them.
constexpr LocaleEntry kLocales[] = {
    {0x0409, u"en", u"US", u"English", u"United States", 1, 1252, 437, u"M/d/yyyy", u"dddd, MMMM d, yyyy", u".", u","},
    {0x0809, u"en", u"GB", u"English", u"United Kingdom", 44, 1252, 850, u"dd/MM/yyyy", u"dd MMMM yyyy", u".", u","},
    {0x0407, u"de", u"DE", u"German", u"Germany", 49, 1252, 850, u"dd.MM.yyyy", u"dddd, d. MMMM yyyy", u",", u"."},
    {0x040C, u"fr", u"FR", u"French", u"France", 33, 1252, 850, u"dd/MM/yyyy", u"dddd d MMMM yyyy", u",", u"\u00A0"},
    {0x0410, u"it", u"IT", u"Italian", u"Italy", 39, 1252, 850, u"dd/MM/yyyy", u"dddd d MMMM yyyy", u",", u"."},
    {0x0C0A, u"es", u"ES", u"Spanish", u"Spain", 34, 1252, 850, u"dd/MM/yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u",", u"."},
    {0x0411, u"ja", u"JP", u"Japanese", u"Japan", 81, 932, 932, u"yyyy/MM/dd", u"yyyy'\u5E74'M'\u6708'd'\u65E5'", u".", u","},
    {0x0804, u"zh", u"CN", u"Chinese", u"People's Republic of China", 86, 936, 936, u"yyyy/M/d", u"yyyy'\u5E74'M'\u6708'd'\u65E5'", u".", u","},
    {0x0404, u"zh", u"TW", u"Chinese", u"Taiwan", 886, 950, 950, u"yyyy/M/d", u"yyyy'\u5E74'M'\u6708'd'\u65E5'", u".", u","},
    {0x0412, u"ko", u"KR", u"Korean", u"Korea", 82, 949, 949, u"yyyy-MM-dd", u"yyyy'\uB144' M'\uC6D4' d'\uC77C' dddd", u".", u","},
};

}  // namespace

// Ignores the bits above the low 16, so 0x10407 finds the entry for 0x0407. The entry is static
// and stays valid for the life of the process.
const LocaleEntry* FindLocale(LCID lcid) {
  for (const auto& entry : kLocales)
    if (entry.lcid == (lcid & 0xFFFF)) return &entry;
  return nullptr;
}

LCID MachineLocale() {
  auto machine = machine::CurrentMachine();
  if (!machine) return 0x0409;
  std::string value = machine->SettingOr(machine::setting::kLocale, "1033");
  // The setting is decimal: "1031" is 0x0407. Zero or text without a leading number falls back to
  // 0x0409.
  unsigned long lcid = std::strtoul(value.c_str(), nullptr, 10);
  return lcid ? static_cast<LCID>(lcid) : 0x0409;
}

}  // namespace qv::kernel
