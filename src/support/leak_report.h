// The memory tracker's reports: lines on the diagnostic channel (the debugger output) and the
// two leak files, a binary file of 504-byte block records and a text file of the same lines.
//
// The files are named <executable>_<module>_<process id>_<local time>.mlk and .mlk.log, are
// created in the log folder at the first report and stay open until the live list is empty at
// or after tear-down. Without files the lines still reach the diagnostic channel.
#pragma once

#include "platform/win/types.h"
#include "support/block_header.h"
#include "support/dbg_help.h"

namespace qv::support {

enum class ReportType { kLeak = 0, kAccessViolation = 1, kInUse = 2 };

struct ReportContext {
  const CDbgHelp* symbols;  // null: no symbols (after tear-down)
  const char* logFolder;    // ANSI, ends with a backslash; empty: the temporary folder
  bool trackerExists;       // the leak file's path is then recorded in the user hive
  bool toFiles;             // in-use lines go to the diagnostic channel only
};

// Keeps the path and file name of the module that holds the tracker (the fallback module
// name of the reports).
void RememberTrackerModule(const void* codeInTracker);
// "\r\n", stars, the text, stars, "\r\n" on the diagnostic channel.
void WriteBanner(const char* text);
// "Process Name: ..." and "Current Module Name: ..." lines of the final report.
void WriteProcessNames();
void WriteBlockLine(BlockHeader& header, ReportType type, const ReportContext& context);
void WriteCountLine(unsigned long long count, unsigned long long bytes);
void WriteTotals(DWORD allocations, unsigned long long leakedBytes);
void CloseLeakFiles();
// A release that was not performed: the address is no live block, or the operator kind
// differs from the one that made it.
void ReportRefusedRelease(const void* address, DWORD kind, const char* reason);

}  // namespace qv::support
