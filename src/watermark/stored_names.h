// The names under which the text capture stores the watermark's strings in the printer and the
// watermark procedures find them again: "QVWMText" and "QVfontID", each followed by the string's
// index in ten decimal digits with leading zeros ("QVWMText0000000000", "QVWMText0000000001",
// ...). Ten digits hold every index a PostScript integer can count to, so no two strings ever
// share a name, and no index is too long for its buffer.
#pragma once

#include <string_view>

namespace qv::watermark {

// The buffers that the names are made in (eight characters, then the digits).
inline constexpr std::string_view kStoredTextName = "(QVWMText0000000000)";
inline constexpr std::string_view kStoredFontName = "(QVfontID0000000000)";

// qvsetindex (buffer index -> buffer): sets the digits of the buffer to the index. Both the
// capture and the procedures define it, identically, so that each side works on its own.
inline constexpr std::string_view kSetIndexDefinition =
    "/qvsetindex { 1 index 8 (0000000000) putinterval 10 string cvs "
    "1 index 18 2 index length sub 3 -1 roll putinterval } def\r\n";

}  // namespace qv::watermark
