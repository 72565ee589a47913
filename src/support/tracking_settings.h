// The memory tracker's switches, read once per process from the machine hive
// (HKLM\SOFTWARE\Quenvalle\QVProfiler).
#pragma once

#include "platform/win/types.h"

namespace qv::support {

enum class TrackingMode : int {
  kOff = 0,          // C runtime heap, no header
  kPlain = 1,        // process heap, zero-filled, header only
  kGuardPages = 2,   // pages of their own between inaccessible pages, guard bytes
  kProcessHeap = 3,  // process heap, zero-filled, guard bytes
  kRuntimeHeap = 4,  // C runtime heap, guard bytes
};

// "TrackMemoryAllocation": missing or 0 is off, 2 to 4 name their mode, anything else is 1.
TrackingMode TrackingModeOf(bool present, DWORD value);

struct TrackingSettings {
  TrackingMode mode = TrackingMode::kOff;
  // Folder for the leak files in the ANSI code page, ending with a backslash; empty means the
  // temporary folder.
  char logFolder[MAX_PATH + 2] = {};
  SIZE_T failSize = 0;  // 0: no allocation is made to fail
  bool appendSymbolServerPath = false;
};

// Reads the switches. It allocates nothing through the global operators, so it can run inside
// the first allocation.
void ReadTrackingSettings(TrackingSettings* settings);

// Records the path of the text leak file as the binary value "LeakedModule" (its characters
// without terminator) of the user's key Software\Quenvalle\XPS-Drv.
void RecordLeakReportPath(const char* path);

}  // namespace qv::support
