// The spooler's job records: GetJobW and SetJobW.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/machine/current.h"
#include "platform/spooler/handles.h"
#include "platform/spooler/record_block.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"
#include "platform/text/utf.h"

namespace qv::spooler {
namespace {

using text::FromUtf8;

// The stored submission time 'YYYY-MM-DD hh:mm:ss.mmm' (UTC); a text that is no time gives zeros.
SYSTEMTIME ParseSubmitted(const std::string& text) {
  SYSTEMTIME st{};
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  if (std::sscanf(text.c_str(), "%u-%u-%u %u:%u:%u.%u", &y, &mo, &d, &h, &mi, &s, &ms) < 6) return st;
  using namespace std::chrono;
  year_month_day date{year{static_cast<int>(y)}, month{mo}, day{d}};
  if (!date.ok()) return st;
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wDayOfWeek = static_cast<WORD>(weekday{sys_days{date}}.c_encoding());
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  st.wMilliseconds = static_cast<WORD>(ms);
  return st;
}

// Builds the level-2 record of a job of the printer; false when the printer has no such job.
bool AddJobRecord(RecordBlock& block, Db& db, const PrinterRow& printer, DWORD jobId) {
  auto q = db.Prepare(
      "SELECT machine_name, user_name, document, notify_name, datatype, print_processor, parameters, driver_name, "
      "status_text, status, priority, position, start_time, until_time, total_pages, size, submitted, time_ms, "
      "pages_printed FROM jobs WHERE id = ? AND printer_upper = ?");
  q.Bind(1, jobId).Bind(2, printer.nameUpper);
  if (!q.Step()) return false;
  auto u32 = [&](int column) { return static_cast<DWORD>(q.Int(column)); };
  block.Add(JOB_INFO_2W{.JobId = jobId,
                        .Status = u32(9),
                        .Priority = u32(10),
                        .Position = u32(11),
                        .StartTime = u32(12),
                        .UntilTime = u32(13),
                        .TotalPages = u32(14),
                        .Size = u32(15),
                        .Submitted = ParseSubmitted(q.Text(16)),
                        .Time = u32(17),
                        .PagesPrinted = u32(18)});
  std::u16string driver = FromUtf8(q.Text(7));
  std::u16string status = FromUtf8(q.Text(8));
  block.Text(&JOB_INFO_2W::pPrinterName, printer.FullName());
  block.Text(&JOB_INFO_2W::pMachineName, FromUtf8(q.Text(0)));
  block.Text(&JOB_INFO_2W::pUserName, FromUtf8(q.Text(1)));
  block.Text(&JOB_INFO_2W::pDocument, FromUtf8(q.Text(2)));
  block.Text(&JOB_INFO_2W::pNotifyName, FromUtf8(q.Text(3)));
  block.Text(&JOB_INFO_2W::pDatatype, FromUtf8(q.Text(4)));
  block.Text(&JOB_INFO_2W::pPrintProcessor, FromUtf8(q.Text(5)));
  block.Text(&JOB_INFO_2W::pParameters, FromUtf8(q.Text(6)));
  block.Text(&JOB_INFO_2W::pDriverName, driver.empty() ? printer.driver : driver);
  // The store keeps no device mode per job; the job prints with the printer's default.
  if (auto dm = WholeDevMode(printer.devMode); !dm.empty()) block.Data(&JOB_INFO_2W::pDevMode, dm);
  // No status text: the Status bits say it, as the platform answers.
  if (!status.empty()) block.Text(&JOB_INFO_2W::pStatus, status);
  return true;
}

bool JobOfPrinter(Db& db, DWORD jobId, const std::string& printerUpper) {
  auto q = db.Prepare("SELECT 1 FROM jobs WHERE id = ? AND printer_upper = ?");
  q.Bind(1, jobId).Bind(2, printerUpper);
  return q.Step();
}

void BindText(machine::Stmt& q, int index, LPCWSTR text) {
  if (text)
    q.Bind(index, text::ToUtf8(text::View(text)));
  else
    q.BindNull(index);
}

// The fields of a level-2 record that the job's owner may change. The platform ignores the
// user name here; this store takes it, because callers replace it to name the real submitter.
void WriteJobRecord(Db& db, DWORD jobId, const JOB_INFO_2W& r) {
  auto q = db.Prepare(
      "UPDATE jobs SET user_name = IFNULL(?, user_name), document = IFNULL(?, document), "
      "notify_name = IFNULL(?, notify_name), datatype = IFNULL(?, datatype), "
      "print_processor = IFNULL(?, print_processor), parameters = IFNULL(?, parameters), "
      "status_text = IFNULL(?, status_text), priority = ?, start_time = ?, until_time = ?, "
      "position = CASE WHEN ? = 0 THEN position ELSE ? END WHERE id = ?");
  BindText(q, 1, r.pUserName);
  BindText(q, 2, r.pDocument);
  BindText(q, 3, r.pNotifyName);
  BindText(q, 4, r.pDatatype);
  BindText(q, 5, r.pPrintProcessor);
  BindText(q, 6, r.pParameters);
  BindText(q, 7, r.pStatus);
  q.Bind(8, r.Priority).Bind(9, r.StartTime).Bind(10, r.UntilTime).Bind(11, r.Position).Bind(12, r.Position);
  q.Bind(13, jobId);
  q.Run();
}

// Applies a job command; false for one that is not known.
bool RunJobCommand(Db& db, DWORD jobId, DWORD command) {
  std::int64_t set = 0, clear = 0;
  switch (command) {
    case 0:
      return true;
    case JOB_CONTROL_PAUSE:
      set = JOB_STATUS_PAUSED;
      break;
    case JOB_CONTROL_RESUME:
      clear = JOB_STATUS_PAUSED;
      break;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE:
      set = JOB_STATUS_DELETING;
      break;
    case JOB_CONTROL_RESTART:
      set = JOB_STATUS_RESTART;
      break;
    default:
      return false;
  }
  db.Prepare("UPDATE jobs SET status = (status | ?) & ~? WHERE id = ?").Bind(1, set).Bind(2, clear).Bind(3, jobId).Run();
  return true;
}

}  // namespace
}  // namespace qv::spooler

using namespace qv::spooler;

BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    auto h = PrinterOf(hPrinter);
    if (!h) return FALSE;
    if (Level != 2) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    auto db = qv::machine::CurrentDatabase();
    RecordBlock block;
    {
      auto lock = OptionalLock(db);
      auto printer = db ? LoadPrinter(*db, h->nameUpper) : std::nullopt;
      if (!printer || !AddJobRecord(block, *db, *printer, JobId)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
    }
    return AnswerBlock(block, pJob, cbBuf, pcbNeeded);
  });
}

BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    auto h = PrinterOf(hPrinter);
    if (!h) return FALSE;
    if (Level != 0 && Level != 2) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    if (Level == 2 && !pJob) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    auto db = qv::machine::CurrentDatabase();
    if (!db) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    qv::machine::Db::Transaction tx(*db);
    if (!JobOfPrinter(*db, JobId, h->nameUpper)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (Level == 2) {
      JOB_INFO_2W record;
      std::memcpy(&record, pJob, sizeof record);  // the caller's block need not be aligned
      WriteJobRecord(*db, JobId, record);
    }
    if (!RunJobCommand(*db, JobId, Command)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    tx.Commit();
    return TRUE;
  });
}
