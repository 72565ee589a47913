// Conversions between UTF-8 and UTF-16 used inside the platform layer (the machine store keeps
// names in UTF-8). Ill-formed input is replaced by U+FFFD; the code-page functions with the
// platform's exact contracts are in text/codepage.h.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/types.h"

namespace qv::text {

QV_PLATFORM_API std::string ToUtf8(std::u16string_view text);
// Appends the UTF-8 form of n units. A lone surrogate fails when strict, else becomes U+FFFD.
QV_PLATFORM_API bool EncodeUtf8(const WCHAR* text, std::size_t n, bool strict, std::string& out);
QV_PLATFORM_API std::u16string FromUtf8(std::string_view text);
// Length of a zero-terminated UTF-16 text (0 for null).
QV_PLATFORM_API std::size_t Length(const WCHAR* text);
// The text up to its terminator, or empty for null.
inline std::u16string_view View(const WCHAR* text) { return text ? std::u16string_view(text, Length(text)) : std::u16string_view(); }

}  // namespace qv::text
