// Documents written through a printer handle: StartDocPrinterW, the page calls, WritePrinter,
// EndDocPrinter, AbortPrinter. The bytes go into the job's spool file in the machine.
#include "platform/spooler/documents.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/kernel/process.h"
#include "platform/machine/current.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"
#include "platform/text/utf.h"

namespace qv::spooler {
namespace {

using text::FromUtf8;

constexpr std::u16string_view kJobHistoryKey = u"QVSpooler";
constexpr std::u16string_view kJobHistoryValue = u"JobHistory";
constexpr DWORD kDefaultJobHistory = 20;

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

// The error a short write is reported with: the disk or the file-size limit is full, or the
// device failed.
DWORD WriteErrorOf(int error) {
  return error == ENOSPC || error == EFBIG || error == EDQUOT ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
}

// How many finished jobs of the printer the spooler keeps: printer data QVSpooler\JobHistory
// (REG_DWORD), kDefaultJobHistory when it is not set. At least the job that just ended stays,
// since its writer still reads it (qvprint --output, the CUPS filter).
DWORD JobHistoryOf(machine::Machine& machine, std::u16string_view printer) {
  const auto value = machine.PrinterData(printer, kJobHistoryKey, kJobHistoryValue);
  DWORD keep = kDefaultJobHistory;
  if (value && value->data.size() >= sizeof keep) std::memcpy(&keep, value->data.data(), sizeof keep);
  return keep < 1 ? 1 : keep;
}

// Removes the printer's finished jobs beyond the newest ones the history keeps, spool files
// first. A job still spooling is never touched.
void TrimJobHistory(const PrinterHandle& handle) {
  auto db = machine::CurrentDatabase();
  if (!db) return;
  const DWORD keep = JobHistoryOf(*db.machine, handle.name);
  std::vector<DWORD> old;
  {
    auto lock = db->Lock();
    auto q = db->Prepare(
        "SELECT id FROM jobs WHERE printer_upper = ? AND status & ? = 0 ORDER BY id DESC LIMIT -1 OFFSET ?");
    q.Bind(1, handle.nameUpper).Bind(2, JOB_STATUS_SPOOLING).Bind(3, keep);
    while (q.Step()) old.push_back(static_cast<DWORD>(q.Int(0)));
  }
  for (const DWORD id : old) db.machine->RemoveJob(id);
}

}  // namespace

void EndDocument(PrinterHandle& handle) {
  UpdateJob(handle.jobId, "UPDATE jobs SET status = status & ~? WHERE id = ?", JOB_STATUS_SPOOLING);
  // Let go only once the record says the job has ended: a sweeper that finds the file free
  // must find the job ended too.
  handle.spool = machine::SpoolFile();
  handle.jobId = 0;
  handle.inPage = false;
  handle.spoolFile.clear();
  handle.writeError = 0;
  try {
    TrimJobHistory(handle);
  } catch (const std::exception&) {
    // The job has ended well; older jobs go at the next job's end.
  }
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
    // Held before the record is committed, so that no other process ever sees the job
    // spooling with nobody holding its file (which would make it an orphan to sweep).
    qv::machine::SpoolFile file = qv::machine::SpoolFile::Create(*db.machine, spoolFile);
    tx.Commit();
    h->jobId = id;
    h->spoolFile = spoolFile;
    h->spool = std::move(file);
    h->writeError = 0;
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
    PrinterHandle& h = *doc->handle;
    // After a short write the file has lost bytes in the middle; nothing more goes after them.
    if (h.writeError != 0) {
      SetLastError(h.writeError);
      return FALSE;
    }
    const auto appended = h.spool.Append({static_cast<const BYTE*>(pBuf), cbBuf});
    *pcWritten = static_cast<DWORD>(appended.count);
    if (appended.error != 0) {
      h.writeError = WriteErrorOf(appended.error);
      // The record says so too, for whoever reads the job later (the writer may not check).
      try {
        UpdateJob(h.jobId, "UPDATE jobs SET size = size + ? WHERE id = ?", static_cast<std::int64_t>(appended.count));
        UpdateJob(h.jobId, "UPDATE jobs SET status = status | ? WHERE id = ?", JOB_STATUS_ERROR);
      } catch (const std::exception&) {
        // The store may be on the same full disk; the caller still learns of the failure.
      }
      SetLastError(h.writeError);
      return FALSE;
    }
    UpdateJob(h.jobId, "UPDATE jobs SET size = size + ? WHERE id = ?", cbBuf);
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
    if (auto machine = qv::machine::CurrentMachine()) machine->RemoveJob(h.jobId);
    h.spool = qv::machine::SpoolFile();
    h.jobId = 0;
    h.inPage = false;
    h.spoolFile.clear();
    h.writeError = 0;
    return TRUE;
  });
}
