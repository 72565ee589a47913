// Opening printers and answering their records: OpenPrinterW, ClosePrinter, GetPrinterW,
// EnumPrintersW.
#include <algorithm>

#include "platform/machine/current.h"
#include "platform/spooler/documents.h"
#include "platform/spooler/handles.h"
#include "platform/spooler/record_block.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace qv::spooler {
namespace {

// The platform's defaults for a printer that was never given other timeouts (milliseconds).
constexpr DWORD kDeviceNotSelectedTimeout = 15000;
constexpr DWORD kTransmissionRetryTimeout = 45000;

bool IsPrinterLevel(DWORD level) { return level == 1 || level == 2 || level == 4 || level == 5; }

void AddPrinterRecord(RecordBlock& block, Db& db, const PrinterRow& p, DWORD level) {
  const std::u16string fullName = p.FullName();
  const std::u16string serverName = p.ServerName();
  switch (level) {
    case 1:
      block.Add(PRINTER_INFO_1W{.Flags = PRINTER_ENUM_ICON8});
      block.Text(&PRINTER_INFO_1W::pDescription, fullName + u"," + p.driver + u"," + p.location);
      block.Text(&PRINTER_INFO_1W::pName, fullName);
      block.Text(&PRINTER_INFO_1W::pComment, p.comment);
      break;
    case 2: {
      block.Add(PRINTER_INFO_2W{.Attributes = p.attributes,
                                .Priority = p.priority,
                                .DefaultPriority = p.defaultPriority,
                                .StartTime = p.startTime,
                                .UntilTime = p.untilTime,
                                .Status = p.status,
                                .cJobs = JobCount(db, p.nameUpper)});
      if (!serverName.empty()) block.Text(&PRINTER_INFO_2W::pServerName, serverName);
      block.Text(&PRINTER_INFO_2W::pPrinterName, fullName);
      block.Text(&PRINTER_INFO_2W::pShareName, p.shareName);
      block.Text(&PRINTER_INFO_2W::pPortName, p.port);
      block.Text(&PRINTER_INFO_2W::pDriverName, p.driver);
      block.Text(&PRINTER_INFO_2W::pComment, p.comment);
      block.Text(&PRINTER_INFO_2W::pLocation, p.location);
      if (auto dm = WholeDevMode(p.devMode); !dm.empty()) block.Data(&PRINTER_INFO_2W::pDevMode, dm);
      block.Text(&PRINTER_INFO_2W::pSepFile, p.sepFile);
      block.Text(&PRINTER_INFO_2W::pPrintProcessor, p.printProcessor);
      block.Text(&PRINTER_INFO_2W::pDatatype, p.datatype);
      block.Text(&PRINTER_INFO_2W::pParameters, p.parameters);
      break;
    }
    case 4:
      block.Add(PRINTER_INFO_4W{.Attributes = p.attributes});
      block.Text(&PRINTER_INFO_4W::pPrinterName, fullName);
      if (!serverName.empty()) block.Text(&PRINTER_INFO_4W::pServerName, serverName);
      break;
    case 5:
      block.Add(PRINTER_INFO_5W{.Attributes = p.attributes,
                                .DeviceNotSelectedTimeout = kDeviceNotSelectedTimeout,
                                .TransmissionRetryTimeout = kTransmissionRetryTimeout});
      block.Text(&PRINTER_INFO_5W::pPrinterName, fullName);
      block.Text(&PRINTER_INFO_5W::pPortName, p.port);
      break;
  }
}

}  // namespace
}  // namespace qv::spooler

using namespace qv::spooler;

BOOL OpenPrinterW(LPCWSTR pPrinterName, HANDLE* phPrinter, const PRINTER_DEFAULTSW* pDefault) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    if (!phPrinter) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *phPrinter = nullptr;
    auto db = qv::machine::CurrentDatabase();
    if (!db) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return FALSE;
    }
    auto handle = std::make_shared<PrinterHandle>();
    handle->access = pDefault && pDefault->DesiredAccess ? pDefault->DesiredAccess : PRINTER_ACCESS_USE;
    if (pDefault && pDefault->pDatatype) handle->datatype = qv::text::View(pDefault->pDatatype);
    const std::u16string_view name = qv::text::View(pPrinterName);
    {
      auto lock = db->Lock();
      if (IsLocalServer(*db, name)) {
        handle->isServer = true;
      } else {
        auto printer = FindPrinter(*db, name);
        if (!printer) {
          SetLastError(ERROR_INVALID_PRINTER_NAME);
          return FALSE;
        }
        handle->nameUpper = printer->nameUpper;
        handle->name = printer->name;
      }
    }
    *phPrinter = RegisterHandle(std::move(handle));
    return TRUE;
  });
}

BOOL ClosePrinter(HANDLE hPrinter) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    auto h = UnregisterHandle(hPrinter);
    if (!h) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    std::lock_guard lock(h->mutex);
    if (h->jobId != 0) EndDocument(*h);
    return TRUE;
  });
}

BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    auto h = PrinterOf(hPrinter);
    if (!h) return FALSE;
    if (!IsPrinterLevel(Level)) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    auto db = qv::machine::CurrentDatabase();
    RecordBlock block;
    {
      auto lock = OptionalLock(db);
      auto printer = db ? LoadPrinter(*db, h->nameUpper) : std::nullopt;
      if (!printer) {
        // The printer was deleted while the handle stayed open.
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
      }
      AddPrinterRecord(block, *db, *printer, Level);
    }
    return AnswerBlock(block, pPrinter, cbBuf, pcbNeeded);
  });
}

BOOL EnumPrintersW(DWORD Flags, LPCWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    if (!pcReturned) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (!IsPrinterLevel(Level)) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    RecordBlock block;
    if (auto db = qv::machine::CurrentDatabase()) {
      auto lock = db->Lock();
      const std::u16string_view name = qv::text::View(Name);
      bool local = (Flags & PRINTER_ENUM_LOCAL) != 0;
      bool connections = (Flags & PRINTER_ENUM_CONNECTIONS) != 0;
      std::u16string_view server;  // PRINTER_ENUM_NAME of another server: its connections
      if (Flags & PRINTER_ENUM_NAME) {
        if (IsLocalServer(*db, name)) {
          local = true;
        } else if (name.starts_with(u"\\\\") && name.find(u'\\', 2) == std::u16string_view::npos) {
          server = name.substr(2);
        } else {
          SetLastError(ERROR_INVALID_NAME);
          return FALSE;
        }
      }
      for (const PrinterRow& p : LoadPrinters(*db)) {
        bool wanted = p.server.empty() ? local
                                       : connections || (!server.empty() && qv::text::EqualsNoCase(server, p.server));
        if (wanted) AddPrinterRecord(block, *db, p, Level);
      }
    }
    return AnswerBlock(block, pPrinterEnum, cbBuf, pcbNeeded, pcReturned);
  });
}
