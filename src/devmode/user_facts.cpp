#include "devmode/user_facts.h"

#include "platform/kernel/locale.h"
#include "platform/kernel/system_info.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::devmode {

std::optional<std::u16string> CurrentUserName() {
  // A sized query: when UNLEN + 1 units are short, the first call reports the size needed.
  std::u16string name(UNLEN + 1, u'\0');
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

}  // namespace qv::devmode
