// Letter case of UTF-16 text as the platform folds it for names (registry keys, file names,
// printer names): simple one-to-one mappings of the Basic Multilingual Plane.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/types.h"

namespace qv::text {

QV_PLATFORM_API WCHAR ToUpper(WCHAR c);
QV_PLATFORM_API WCHAR ToLower(WCHAR c);
QV_PLATFORM_API std::u16string ToUpper(std::u16string_view text);
QV_PLATFORM_API std::u16string ToLower(std::u16string_view text);
// Ordinal comparison after upper-casing both sides: <0, 0, >0.
QV_PLATFORM_API int CompareNoCase(std::u16string_view a, std::u16string_view b);
inline bool EqualsNoCase(std::u16string_view a, std::u16string_view b) { return CompareNoCase(a, b) == 0; }
// UTF-8 text upper-cased through UTF-16 (used for keys stored in the machine).
QV_PLATFORM_API std::string ToUpperUtf8(std::string_view text);

}  // namespace qv::text
