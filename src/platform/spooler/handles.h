// Printer handles: heap objects of the spooler, known by their address in a table of open
// handles, so that a closed or made-up handle is refused rather than followed.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "platform/machine/spool_file.h"
#include "platform/win/types.h"

namespace qv::spooler {

struct PrinterHandle {
  bool isServer = false;
  std::string nameUpper;  // the printer's key in the store
  std::u16string name;    // the printer's stored name (its registry key)
  ACCESS_MASK access = 0;
  // The printer's own registry key once found (0: not yet); checked before each use.
  std::atomic<std::int64_t> keyId{0};
  std::u16string datatype;  // from the open defaults; empty: the printer's

  // Document state: one document at a time per handle.
  std::mutex mutex;
  DWORD jobId = 0;
  std::u16string spoolFile;  // Windows path of the job's spool file, empty without a document
  machine::SpoolFile spool;  // held open (and locked) while the document is written
  DWORD writeError = 0;      // the error of a write that stopped short; later writes fail with it
  bool inPage = false;
};

HANDLE RegisterHandle(std::shared_ptr<PrinterHandle> handle);
// The open handle, or null (and ERROR_INVALID_HANDLE).
std::shared_ptr<PrinterHandle> LookupHandle(HANDLE handle);
// The open handle of a printer (not the server), or null (and ERROR_INVALID_HANDLE).
std::shared_ptr<PrinterHandle> PrinterOf(HANDLE handle);
// Removes the handle from the table; null when it was not open.
std::shared_ptr<PrinterHandle> UnregisterHandle(HANDLE handle);

}  // namespace qv::spooler
