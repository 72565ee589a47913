// The user name as the PJL job header sends it. The header's writers own it; the accounting
// lines take their user name from it too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "device_state/oem_pdev.h"
#include "platform/ddk/oem_interfaces.h"
#include "platform/win/types.h"

namespace qv::inject {

// The network user name when the session has one, else userName; filtered for a quoted PJL value
// of the job's encoding (pdev->iPJLEncoding); when that leaves nothing and a printer is given,
// the localized untitled text. In UTF-8; nothing when there is no name to send.
std::optional<std::string> FormatPJLUserName(IPrintOemDriverPS* helper, OEMPDev* pdev, const WCHAR* userName,
                                             HANDLE printer);

// The name filtered for a quoted PJL value of the job's encoding, in UTF-8; a name that the
// filter empties becomes, when a printer is given, the default user name the job header uses
// (the localized untitled text, else "UNTITLED"), so every line of one job names the same user.
// Nothing when the name cannot be converted.
std::optional<std::string> PjlUserNameOrDefault(const OEMPDev& pdev, std::u16string_view userName, HANDLE printer);

}  // namespace qv::inject
