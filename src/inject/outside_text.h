// Outside text (names of documents, users, machines, media, applications) made safe for the
// place in the job where it goes: a quoted PJL value, a PostScript string, a DSC comment line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win/types.h"

namespace qv::inject {

// The terminated UTF-16 text in UTF-8; nullopt when it does not convert (or is null).
std::optional<std::string> Utf8Of(const WCHAR* text);
std::optional<std::string> Utf8Of(std::u16string_view text);

// A copy of the text filtered for a quoted PJL value of the encoding (index iPJLEncoding, see
// FilterPJLText), in UTF-8; nullopt when it does not convert.
std::optional<std::string> PjlValueText(std::u16string_view text, DWORD encodingIndex);

// The body of a PostScript string literal holding the bytes: "(", ")" and "\" get a backslash,
// control bytes (below 0x20 and 0x7F) become three-digit octal escapes. Other bytes, UTF-8
// among them, stay as they are.
std::string PostScriptStringBody(std::string_view bytes);

// Text for a DSC comment line: carriage returns, line feeds and form feeds are taken out, so the
// text cannot end the comment or start a line of its own.
std::string DscLineText(std::string_view bytes);

}  // namespace qv::inject
