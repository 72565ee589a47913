// The machine's own hosts file, C:\Windows\System32\drivers\etc\hosts, which the system's name
// lookups consult before they ask a name server (internal to the platform layer).
//
// Lines are an address and its names separated by blanks; "#" starts a comment. The first
// line whose address equals the one asked gives its first name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win/types.h"

namespace qv::net {

inline constexpr std::u16string_view kHostsFilePath = u"C:\\Windows\\System32\\drivers\\etc\\hosts";

// The name the hosts text gives a 4- or 16-byte address (network order).
QV_PLATFORM_API std::optional<std::string> NameInHostsText(std::string_view text, const std::uint8_t* address, std::size_t length);
// The same from the current machine's hosts file; nothing without a machine or file.
std::optional<std::string> NameInHostsFile(const std::uint8_t* address, std::size_t length);

}  // namespace qv::net
