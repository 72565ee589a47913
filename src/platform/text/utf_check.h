// Checking text from outside before it is converted (kept apart from utf.h, which nearly every
// file includes).
#pragma once

#include <string_view>

#include "platform/win/types.h"

namespace qv::text {

// Whether the bytes are well-formed UTF-8, so that FromUtf8 would replace nothing.
QV_PLATFORM_API bool IsWellFormedUtf8(std::string_view text);

}  // namespace qv::text
