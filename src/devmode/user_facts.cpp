#include "devmode/user_facts.h"

#if __has_include("platform/kernel/system_info.h") && __has_include("platform/kernel/locale.h")
#define QV_DEVMODE_HAVE_USER_FACTS 1
#include "platform/kernel/locale.h"
#include "platform/kernel/system_info.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#endif

namespace qv::devmode {

#ifdef QV_DEVMODE_HAVE_USER_FACTS

std::optional<std::u16string> CurrentUserName() {
  // A sized query: the first call reports the length (with terminator) when 257 units are short.
  std::u16string name(257, u'\0');
  DWORD size = static_cast<DWORD>(name.size());
  if (!GetUserNameW(name.data(), &size)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    name.assign(size, u'\0');
    if (!GetUserNameW(name.data(), &size)) return std::nullopt;
  }
  name.resize(size > 0 ? size - 1 : 0);
  return name;
}

std::optional<std::u16string> UserCountry() {
  WCHAR text[16] = {};
  const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 16);
  if (n <= 0) return std::nullopt;
  return std::u16string(text, static_cast<std::size_t>(n - 1));
}

#else

// The platform's user and locale functions are not part of this build yet.
std::optional<std::u16string> CurrentUserName() { return std::nullopt; }
std::optional<std::u16string> UserCountry() { return std::nullopt; }

#endif

}  // namespace qv::devmode
