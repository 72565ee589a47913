// Outside text made safe for PostScript: inside a string literal, and on a DSC comment line.
// Shared by the plug-in's writers and the host's own output.
#pragma once

#include <string>
#include <string_view>

namespace qv::support {

// The body of a PostScript string literal holding the bytes: "(", ")" and "\" get a backslash,
// control bytes (below 0x20 and 0x7F) become three-digit octal escapes. Other bytes, UTF-8
// among them, stay as they are.
std::string PostScriptStringBody(std::string_view bytes);

// Text for a DSC comment line: carriage returns, line feeds and form feeds are taken out, so the
// text cannot end the comment or start a line of its own.
std::string DscLineText(std::string_view bytes);

}  // namespace qv::support
