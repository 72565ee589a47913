// The spooler's shared lists: forms, ports and the data types of print processors.
#include "platform/machine/current.h"
#include "platform/spooler/handles.h"
#include "platform/spooler/record_block.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"
#include "platform/text/utf.h"

using namespace qv::spooler;
using qv::text::FromUtf8;

namespace {

bool NeedsCount(LPDWORD pcReturned) {
  if (pcReturned) return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

}  // namespace

BOOL EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    if (!LookupHandle(hPrinter) || !NeedsCount(pcReturned)) return FALSE;
    if (Level != 1) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    RecordBlock block;
    if (auto db = qv::machine::CurrentDatabase()) {
      auto lock = db->Lock();
      auto q = db->Prepare("SELECT name, flags, width, height, left_, top, right_, bottom FROM forms ORDER BY seq");
      while (q.Step()) {
        auto l = [&](int column) { return static_cast<LONG>(q.Int(column)); };
        block.Add(FORM_INFO_1W{.Flags = static_cast<DWORD>(q.Int(1)),
                               .Size = {l(2), l(3)},
                               .ImageableArea = {l(4), l(5), l(6), l(7)}});
        block.Text(&FORM_INFO_1W::pName, FromUtf8(q.Text(0)));
      }
    }
    return AnswerBlock(block, pForm, cbBuf, pcbNeeded, pcReturned);
  });
}

BOOL EnumPortsW(LPCWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    if (!NeedsCount(pcReturned)) return FALSE;
    if (Level != 1 && Level != 2) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    auto db = qv::machine::CurrentDatabase();
    RecordBlock block;
    {
      auto lock = OptionalLock(db);
      if (!db || !IsLocalServer(*db, qv::text::View(pName))) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return FALSE;
      }
      auto q = db->Prepare("SELECT name, monitor, description, type FROM ports ORDER BY name_upper");
      while (q.Step()) {
        if (Level == 1) {
          block.Add(PORT_INFO_1W{});
          block.Text(&PORT_INFO_1W::pName, FromUtf8(q.Text(0)));
          continue;
        }
        block.Add(PORT_INFO_2W{.fPortType = static_cast<DWORD>(q.Int(3))});
        block.Text(&PORT_INFO_2W::pPortName, FromUtf8(q.Text(0)));
        block.Text(&PORT_INFO_2W::pMonitorName, FromUtf8(q.Text(1)));
        block.Text(&PORT_INFO_2W::pDescription, FromUtf8(q.Text(2)));
      }
    }
    return AnswerBlock(block, pPort, cbBuf, pcbNeeded, pcReturned);
  });
}

BOOL EnumPrintProcessorDatatypesW(LPCWSTR pName, LPCWSTR pPrintProcessorName, DWORD Level, LPBYTE pDatatypes,
                                  DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    if (!NeedsCount(pcReturned)) return FALSE;
    if (Level != 1) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    auto db = qv::machine::CurrentDatabase();
    RecordBlock block;
    {
      auto lock = OptionalLock(db);
      if (!db || !IsLocalServer(*db, qv::text::View(pName))) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return FALSE;
      }
      auto q = db->Prepare("SELECT datatype FROM print_processors WHERE name_upper = ? ORDER BY seq");
      q.Bind(1, Upper(qv::text::View(pPrintProcessorName)));
      while (q.Step()) {
        block.Add(DATATYPES_INFO_1W{});
        block.Text(&DATATYPES_INFO_1W::pName, FromUtf8(q.Text(0)));
      }
    }
    if (block.Count() == 0) {
      SetLastError(ERROR_UNKNOWN_PRINTPROCESSOR);
      return FALSE;
    }
    return AnswerBlock(block, pDatatypes, cbBuf, pcbNeeded, pcReturned);
  });
}
