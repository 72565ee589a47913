// Debug output and debugger facts.
//
// OutputDebugStringA/W write to a diagnostic channel that tests read (DiagnosticText,
// DiagnosticLines); with QV_DEBUG_OUTPUT=1 in the host environment the text is mirrored to
// standard error. The channel keeps the most recent 1 MiB.
#pragma once

#include <string>
#include <vector>

#include "platform/win/types.h"

QV_PLATFORM_API void OutputDebugStringA(LPCSTR outputString);  // ANSI code page text
QV_PLATFORM_API void OutputDebugStringW(LPCWSTR outputString);
// Whether a tracer is attached (TracerPid of /proc/self/status).
QV_PLATFORM_API BOOL IsDebuggerPresent();
// Raises SIGTRAP.
QV_PLATFORM_API void DebugBreak();

namespace qv::kernel {

// Everything written, in UTF-8, as one text.
QV_PLATFORM_API std::string DiagnosticText();
// The text split at line feeds, without empty lines.
QV_PLATFORM_API std::vector<std::string> DiagnosticLines();
QV_PLATFORM_API void ClearDiagnostics();

}  // namespace qv::kernel
