#include "config/ui_string.h"

#include <algorithm>
#include <atomic>

#include "platform/kernel/locale.h"
#include "platform/kernel/resources.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::config {
namespace {

constexpr LANGID kUsEnglish = 1033;

// 0 until asked. Written without a lock: every writer stores a valid language.
std::atomic<LANGID> g_keptLanguage{0};

struct LanguageSearch {
  LPCWSTR block;
  bool done = false;
};

BOOL OnStringLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  auto* search = reinterpret_cast<LanguageSearch*>(param);
  if (PRIMARYLANGID(language) == PRIMARYLANGID(g_keptLanguage.load())) {
    g_keptLanguage = language;
    search->done = true;
    return FALSE;
  }
  g_keptLanguage = kUsEnglish;
  return TRUE;
}

BOOL OnResourceType(HMODULE module, LPWSTR type, LONG_PTR param) {
  auto* search = reinterpret_cast<LanguageSearch*>(param);
  if (type != RT_STRING) return TRUE;
  EnumResourceLanguagesW(module, RT_STRING, search->block, &OnStringLanguage, param);
  search->done = true;
  return FALSE;  // only the first string table counts
}

}  // namespace

void ForgetUiLanguage() { g_keptLanguage = 0; }

int LoadUiString(HMODULE module, UINT id, WCHAR* out) {
  if (!out) return 0;
  out[0] = 0;
  if (g_keptLanguage.load() == 0) g_keptLanguage = GetUserDefaultUILanguage();
  LPCWSTR block = MAKEINTRESOURCEW(id / 16 + 1);
  HRSRC found = FindResourceExW(module, RT_STRING, block, g_keptLanguage.load());
  if (!found && GetLastError() == ERROR_RESOURCE_LANG_NOT_FOUND) {
    LanguageSearch search{block};
    EnumResourceTypesW(module, &OnResourceType, reinterpret_cast<LONG_PTR>(&search));
    found = FindResourceExW(module, RT_STRING, block, g_keptLanguage.load());
  }
  if (!found) return 0;
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  DWORD size = SizeofResource(module, found);
  if (!data) return 0;
  // Entries: a 16-bit length, then that many units; never read past the block.
  DWORD offset = 0;
  for (UINT i = 0;; ++i) {
    if (size - offset < 2) return 0;
    WORD length = static_cast<WORD>(data[offset] | (data[offset + 1] << 8));
    if (DWORD{length} * 2 > size - offset - 2) return 0;
    if (i == id % 16) {
      if (length == 0) return 0;
      std::size_t copied = std::min<std::size_t>(length, kUiStringUnits - 1);
      std::copy_n(reinterpret_cast<const WCHAR*>(data + offset + 2), copied, out);
      out[copied] = 0;
      return length;
    }
    offset += 2 + DWORD{length} * 2;
  }
}

void GetLanguageCode(LANGID language, WCHAR* out) {
  struct Code {
    WORD primary;
    char16_t code[3];
  };
  static constexpr Code kCodes[] = {
      {1, u"AR"},  {2, u"BG"},  {3, u"CA"},  {5, u"CS"},  {6, u"DA"},  {7, u"DE"},  {8, u"EL"},  {10, u"ES"},
      {11, u"FI"}, {12, u"FR"}, {13, u"HE"}, {14, u"HU"}, {16, u"IT"}, {17, u"JA"}, {18, u"KO"}, {19, u"NL"},
      {20, u"NO"}, {21, u"PL"}, {22, u"PT"}, {24, u"RO"}, {25, u"RU"}, {27, u"SK"}, {29, u"SV"}, {30, u"TH"},
      {31, u"TR"}, {33, u"ID"}, {34, u"UK"}, {36, u"SL"}, {37, u"ET"}, {38, u"LV"}, {39, u"LT"}, {42, u"VI"},
      {63, u"KK"},
  };
  WORD primary = PRIMARYLANGID(language);
  WORD sub = SUBLANGID(language);
  const char16_t* code = u"EN";
  if (primary == 4) code = (sub == 1 || sub == 3 || sub == 5) ? u"HT" : u"HC";
  else if (primary == 26) code = sub == 1 ? u"HR" : u"SR";
  else
    for (const Code& c : kCodes)
      if (c.primary == primary) code = c.code;
  out[0] = code[0];
  out[1] = code[1];
  out[2] = 0;
}

}  // namespace qv::config
