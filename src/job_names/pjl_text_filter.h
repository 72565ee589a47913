// The filter that makes outside text safe inside a quoted PJL string, for the PJL encoding the
// printer description names.
#pragma once

#include "platform/win/types.h"

namespace qv::inject {

// The encoding names by the device state's iPJLEncoding (0 to 4).
inline constexpr const char* kPjlEncodingNames[] = {"INVALID_QVENCODING", "UTF8", "7bitEncoding",
                                                    "8bitEncoding", "UTF8Subset"};
inline constexpr int kPjlEncodingCount = 5;
// The name of an encoding index; indexes out of the table name no encoding (null).
inline const char* PjlEncodingName(DWORD index) {
  return index < kPjlEncodingCount ? kPjlEncodingNames[index] : nullptr;
}

// Replaces in place, by "~", every unit of the terminated text that the encoding cannot carry
// inside a quoted PJL string; 1 when it replaced anything. The encoding name is compared
// exactly: "UTF8" keeps what the printer's UTF-8 tables hold, "8bitEncoding" Latin-1 text,
// any other name (or none) printable ASCII. Whatever the encoding, no control character
// (C0, DEL, C1), double quote, or line or paragraph separator survives, so the result can
// neither close the string nor start a new PJL line. A text that had replacements and consists
// of "~" only becomes empty.
int FilterPJLText(WCHAR* text, const char* encoding);

// Replaces by "~" only what could end a quoted PJL string or start a line (control characters,
// the double quote, line and paragraph separators) and keeps every other unit; 1 when it
// replaced anything. For texts the user chose to send as typed.
int ReplacePjlBreakers(WCHAR* text);

// Whether the unit would be replaced for the encoding.
bool IsPjlUnitReplaced(WCHAR unit, const char* encoding);

}  // namespace qv::inject
