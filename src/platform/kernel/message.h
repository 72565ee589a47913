// The system's texts for error codes: FormatMessageW with FORMAT_MESSAGE_FROM_SYSTEM, so that a
// tool can say why a call failed ("The system cannot find the path specified.") instead of
// printing a bare number.
#pragma once

#include <cstdarg>

#include "platform/win/types.h"

inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// Only FORMAT_MESSAGE_FROM_SYSTEM (FORMAT_MESSAGE_IGNORE_INSERTS may be given; the texts have no
// inserts), any language (the texts are U.S. English), into the caller's buffer of `size`
// units. The text ends with CR LF, as the system's do. Answers its length without the
// terminator; 0 with ERROR_MR_MID_NOT_FOUND for a code without a text, ERROR_INSUFFICIENT_BUFFER
// when the buffer is too small, ERROR_INVALID_PARAMETER for other flags or no buffer.
QV_PLATFORM_API DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                                     DWORD size, va_list* arguments);
