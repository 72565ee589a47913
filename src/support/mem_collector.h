// The process-wide memory tracker: the live list of tracked blocks, their reports and the
// final report at process exit.
//
// Lifecycle: created on the first allocation or release in a tracking mode, destroyed at
// process exit (or when the module is unloaded) with the final report. The live list, the set
// of live addresses and the leak files outlive it, because blocks may still be released after
// its destruction ("releases after tear-down"); those are reported with release="1".
#pragma once

#include "platform/win/sync.h"
#include "platform/win/types.h"
#include "support/block_header.h"
#include "support/dbg_help.h"
#include "support/leak_report.h"
#include "support/tracking_settings.h"

namespace qv::support {

class QVMemCollector {
 public:
  explicit QVMemCollector(const TrackingSettings& settings);
  // The final report.
  ~QVMemCollector();
  QVMemCollector(const QVMemCollector&) = delete;
  QVMemCollector& operator=(const QVMemCollector&) = delete;

  // Null when the block cannot be had or its size reaches the fail size; never raises.
  static void* Allocate(SIZE_T size, DWORD kind, const void* caller, DWORD* id);
  // Releases the block in *slot if it is a live block of that kind; anything else is refused,
  // reported on the diagnostic channel, and left untouched.
  static void Release(void** slot, DWORD kind);
  // Every live block as an "in use" line, then the count and their total size.
  static void DumpActiveAllocations();
  // Writes a block's leak, access-violation or in-use line (and its record to the leak files).
  static void ReportBlock(BlockHeader& header, ReportType type);

  static QVMemCollector* Instance();
  const CDbgHelp& Symbols() const { return symbols_; }

 private:
  CDbgHelp symbols_;
};

// Starts tracking with the settings read at first use (a tracking mode only); the collector is
// destroyed at exit.
void StartTracking(const TrackingSettings& settings);

}  // namespace qv::support
