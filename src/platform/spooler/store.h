// Reading the spooler's tables of machine.db into rows, and the name rules of printers and
// servers. The caller holds the database lock.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/current.h"
#include "platform/machine/db.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::spooler {

using machine::Db;

struct PrinterRow {
  std::string nameUpper;  // key of the printer in the store
  std::u16string name;    // as stored: also the name of its registry key
  std::u16string server;  // "SERVER" without backslashes; empty for a local printer
  std::u16string shareName, port, driver, comment, location, sepFile, printProcessor, datatype, parameters;
  DWORD attributes = 0, priority = 0, defaultPriority = 0, startTime = 0, untilTime = 0, status = 0;
  std::vector<BYTE> devMode;

  // "\\SERVER" for a connection, empty for a local printer.
  std::u16string ServerName() const;
  // "\\SERVER\name" for a connection, the name for a local printer.
  std::u16string FullName() const;
};

std::optional<PrinterRow> LoadPrinter(Db& db, std::string_view nameUpper);
// Every printer, in the order they were added.
std::vector<PrinterRow> LoadPrinters(Db& db);
DWORD JobCount(Db& db, std::string_view printerUpper);

std::u16string ComputerName(Db& db);
// Null, empty or "\\<computer name>": the local machine.
bool IsLocalServer(Db& db, std::u16string_view name);

// A printer named as callers name it: "name", or "\\SERVER\name" for a connection (or with the
// local computer name for a local printer).
std::optional<PrinterRow> FindPrinter(Db& db, std::u16string_view name);

// The stored device mode when it holds the whole record it claims (dmSize + dmDriverExtra),
// else nothing: a caller must never read past the copy it is given.
std::span<const BYTE> WholeDevMode(const std::vector<BYTE>& stored);

std::string Upper(std::u16string_view text);

// The lock of the current machine's database, or none when there is no machine.
inline machine::Db::Guard OptionalLock(const machine::CurrentDb& db) {
  return db ? db->Lock() : machine::Db::Guard();
}

// Runs body; a failure of the store (or of memory) becomes the platform's failure answer,
// because nothing is thrown across the platform's boundary.
// A store that another connection kept locked past the busy timeout answers ERROR_BUSY, so a
// caller can say "try again" rather than "refused".
template <class R, class F>
R Guard(R failure, F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (const machine::MachineError& e) {
    SetLastError(e.Fault() == machine::MachineFault::Busy ? ERROR_BUSY : ERROR_CANTREAD);
  } catch (const std::exception&) {
    SetLastError(ERROR_CANTREAD);
  }
  return failure;
}
// The same for the functions that answer their error code.
template <class F>
DWORD GuardCode(F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (const machine::MachineError& e) {
    return e.Fault() == machine::MachineFault::Busy ? ERROR_BUSY : ERROR_CANTREAD;
  } catch (const std::exception&) {
    return ERROR_CANTREAD;
  }
}

}  // namespace qv::spooler
