// Small text helpers of the discovery code: bounded copies into caller arrays, searches with
// and without letter case, and the C-style decimal reading that port names use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/win/types.h"

namespace qv::device {

// Copies text into out (capacity units, terminator included), cut to capacity - 1 units.
void CopyText(WCHAR* out, std::size_t capacity, std::u16string_view text);
// The text of a caller array up to its terminator, never past capacity units.
std::u16string_view TextOf(const WCHAR* text, std::size_t capacity);
// The UTF-16 text in a byte block up to the first terminator or the block's end.
std::u16string TextFromBytes(const BYTE* bytes, std::size_t size);

bool StartsWith(std::u16string_view text, std::u16string_view prefix);
bool Contains(std::u16string_view text, std::u16string_view part);
std::u16string Lower(std::u16string_view text);
std::u16string Upper(std::u16string_view text);
// Case-insensitive containment (both sides upper-cased).
bool ContainsNoCase(std::u16string_view text, std::u16string_view part);
// Leading decimal digits as a number (0 when there are none); saturates instead of overflowing.
int LeadingNumber(std::u16string_view text);

}  // namespace qv::device
