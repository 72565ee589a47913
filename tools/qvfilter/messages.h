// The filter's messages to CUPS: "LEVEL: text" lines on standard error, which cupsd reads line
// by line and keeps (the first error-level line becomes the job's state message).
#pragma once

#include <string>
#include <string_view>

namespace qv::filter {

// One line, ended by a line feed: line breaks inside the message become blanks, and every other
// control byte (ESC, NUL, DEL, ...) is written as "\xNN", so no message (a title, an option
// value, a path it quotes) can end the line early or put terminal or printer commands into
// CUPS's logs and state messages.
std::string MessageLine(std::string_view level, std::string_view message);

}  // namespace qv::filter
