#include "devmode/user_facts.h"

#include "device/user_name.h"
#include "platform/kernel/locale.h"
#include "platform/kernel/system_info.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::devmode {

std::optional<std::u16string> CurrentUserName() {
  // The network client's user name (NWUSERNAME) wins and is remembered; else the account name.
  std::u16string name;
  if (!qv::device::ReadUserName(name, true)) return std::nullopt;
  return name;
}

std::optional<std::u16string> UserCountry() {
  WCHAR text[16] = {};
  const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 16);
  if (n <= 0) return std::nullopt;
  return std::u16string(text, static_cast<std::size_t>(n - 1));
}

}  // namespace qv::devmode
