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

// Text for a DSC comment line: printable characters only. Control characters (C0, DEL and C1,
// CR and LF among them) are left out, so the text can neither end the comment and start a line
// of its own nor carry an escape sequence (a UEL that a printer would take for the end of the
// PostScript); a byte that is not part of a well-formed UTF-8 character becomes "?". Printable
// letters beyond ASCII stay as they are.
std::string DscLineText(std::string_view bytes);

}  // namespace qv::support
