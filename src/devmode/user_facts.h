// The facts about the current user that the defaults of the private device mode need. Kept in
// one place so that the source of the user name can change (to the network-aware lookup) without
// touching the defaults.
#pragma once

#include <optional>
#include <string>

namespace qv::devmode {

// The current user's name, or nothing when it cannot be read.
std::optional<std::u16string> CurrentUserName();
// LOCALE_ICOUNTRY of the user default locale as text, or nothing when it cannot be read.
std::optional<std::u16string> UserCountry();

}  // namespace qv::devmode
