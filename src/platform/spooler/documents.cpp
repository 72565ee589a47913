// Documents written through a printer handle: StartDocPrinterW, the page calls, WritePrinter,
// EndDocPrinter, AbortPrinter. The bytes go into the job's spool file in the machine.
#include "platform/spooler/documents.h"

#include <cstring>

#include "platform/kernel/process.h"
#include "platform/machine/current.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"
#include "platform/text/utf.h"

namespace qv::spooler {
namespace {

using text::FromUtf8;

// The user the process acts as, which may be another account than the machine's current user.
std::u16string CurrentUserName(Db& db) {
  const auto sid = kernel::CurrentUserSid();
  if (!sid) return u"SYSTEM";
  auto q = db.Prepare("SELECT name FROM users WHERE sid = ?");
  q.Bind(1, *sid);
  return q.Step() ? FromUtf8(q.Text(0)) : u"SYSTEM";
}

// The handle's document, or null with ERROR_SPL_NO_STARTDOC. Locks the handle's mutex.
struct OpenDocument {
  std::shared_ptr<PrinterHandle> handle;
  std::unique_lock<std::mutex> lock;
};
std::optional<OpenDocument> DocumentOf(HANDLE hPrinter) {
  auto h = PrinterOf(hPrinter);
  if (!h) return std::nullopt;
  std::unique_lock lock(h->mutex);
  if (h->jobId == 0) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return std::nullopt;
  }
  return OpenDocument{std::move(h), std::move(lock)};
}

void UpdateJob(DWORD jobId, const char* sql, std::int64_t value) {
  auto db = machine::CurrentDatabase();
  if (!db) return;
  machine::Db::Transaction tx(*db);
  db->Prepare(sql).Bind(1, value).Bind(2, jobId).Run();
  tx.Commit();
}

}  // namespace

void EndDocument(PrinterHandle& handle) {
  UpdateJob(handle.jobId, "UPDATE jobs SET status = status & ~? WHERE id = ?", JOB_STATUS_SPOOLING);
  handle.jobId = 0;
  handle.inPage = false;
  handle.spoolFile.clear();
}

}  // namespace qv::spooler

using namespace qv::spooler;

DWORD StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  return Guard<DWORD>(0, [&]() -> DWORD {
    auto h = PrinterOf(hPrinter);
    if (!h) return 0;
    if (Level != 1) {
      SetLastError(ERROR_INVALID_LEVEL);
      return 0;
    }
    if (!pDocInfo) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    DOC_INFO_1W doc;
    std::memcpy(&doc, pDocInfo, sizeof doc);
    std::lock_guard handleLock(h->mutex);
    if (h->jobId != 0) {
      SetLastError(ERROR_INVALID_PRINTER_STATE);
      return 0;
    }
    auto db = qv::machine::CurrentDatabase();
    if (!db) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return 0;
    }
    qv::machine::Db::Transaction tx(*db);
    auto printer = LoadPrinter(*db, h->nameUpper);
    if (!printer) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return 0;
    }
    qv::machine::Job job;
    job.printer = printer->name;
    job.machineName = u"\\\\" + ComputerName(*db);
    job.userName = CurrentUserName(*db);
    job.document = qv::text::View(doc.pDocName);
    job.datatype = doc.pDatatype ? std::u16string(qv::text::View(doc.pDatatype))
                                 : (!h->datatype.empty() ? h->datatype : printer->datatype);
    job.printProcessor = printer->printProcessor;
    job.driverName = printer->driver;
    job.status = JOB_STATUS_SPOOLING;
    job.priority = printer->defaultPriority ? printer->defaultPriority : 1;
    job.position = JobCount(*db, printer->nameUpper) + 1;
    DWORD id = db.machine->AddJob(job);
    auto spool = db->Prepare("SELECT spool_file FROM jobs WHERE id = ?");
    spool.Bind(1, id);
    spool.Step();
    std::u16string spoolFile = qv::text::FromUtf8(spool.Text(0));
    db.machine->WriteFile(spoolFile, {});
    tx.Commit();
    h->jobId = id;
    h->spoolFile = spoolFile;
    h->inPage = false;
    return id;
  });
}

BOOL StartPagePrinter(HANDLE hPrinter) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    auto doc = DocumentOf(hPrinter);
    if (!doc) return FALSE;
    doc->handle->inPage = true;
    UpdateJob(doc->handle->jobId, "UPDATE jobs SET total_pages = total_pages + ? WHERE id = ?", 1);
    return TRUE;
  });
}

BOOL EndPagePrinter(HANDLE hPrinter) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    auto doc = DocumentOf(hPrinter);
    if (!doc) return FALSE;
    doc->handle->inPage = false;
    return TRUE;
  });
}

BOOL WritePrinter(HANDLE hPrinter, LPCVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    if (pcWritten) *pcWritten = 0;
    auto doc = DocumentOf(hPrinter);
    if (!doc) return FALSE;
    if (!pcWritten || (!pBuf && cbBuf != 0)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    auto machine = qv::machine::CurrentMachine();
    try {
      if (!machine) throw qv::machine::MachineError("no machine");
      machine->AppendFile(doc->handle->spoolFile, {static_cast<const BYTE*>(pBuf), cbBuf});
    } catch (const qv::machine::MachineError&) {
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
    UpdateJob(doc->handle->jobId, "UPDATE jobs SET size = size + ? WHERE id = ?", cbBuf);
    *pcWritten = cbBuf;
    return TRUE;
  });
}

BOOL EndDocPrinter(HANDLE hPrinter) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    auto doc = DocumentOf(hPrinter);
    if (!doc) return FALSE;
    EndDocument(*doc->handle);
    return TRUE;
  });
}

BOOL AbortPrinter(HANDLE hPrinter) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    auto doc = DocumentOf(hPrinter);
    if (!doc) return FALSE;
    PrinterHandle& h = *doc->handle;
    if (auto machine = qv::machine::CurrentMachine(); machine && !h.spoolFile.empty()) machine->RemoveFile(h.spoolFile);
    if (auto db = qv::machine::CurrentDatabase()) {
      qv::machine::Db::Transaction tx(*db);
      db->Prepare("DELETE FROM jobs WHERE id = ?").Bind(1, h.jobId).Run();
      tx.Commit();
    }
    h.jobId = 0;
    h.inPage = false;
    h.spoolFile.clear();
    return TRUE;
  });
}
