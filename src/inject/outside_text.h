// Outside text (names of documents, users, machines, media, applications) made safe for the
// place in the job where it goes: a quoted PJL value, a PostScript string, a DSC comment line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win/types.h"
#include "support/postscript_text.h"

namespace qv::inject {

// The terminated UTF-16 text in UTF-8; nullopt when it does not convert (or is null).
std::optional<std::string> Utf8Of(const WCHAR* text);
std::optional<std::string> Utf8Of(std::u16string_view text);

// A copy of the text filtered for a quoted PJL value of the encoding (index iPJLEncoding, see
// FilterPJLText), in UTF-8; nullopt when it does not convert.
std::optional<std::string> PjlValueText(std::u16string_view text, DWORD encodingIndex);

// The longest start of a UTF-8 text of at most `bytes` bytes that ends between characters: a
// printer's decoder would take the bytes after a broken sequence as part of it.
std::string Utf8Prefix(std::string_view text, std::size_t bytes);

// PostScript strings and DSC comment lines follow the rules shared with the host.
using qv::support::DscLineText;
using qv::support::PostScriptStringBody;

}  // namespace qv::inject
