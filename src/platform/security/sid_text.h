// Inside the security functions: the text form of SIDs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/types.h"

namespace qv::security {

// The binary SID of a text such as "S-1-5-21-1-2-3-1013"; false for anything malformed.
bool ParseSidText(std::u16string_view text, std::vector<BYTE>* sid);
// The text of a valid SID.
std::u16string SidText(const void* sid);

}  // namespace qv::security
