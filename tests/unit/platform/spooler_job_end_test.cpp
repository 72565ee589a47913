// How spooler jobs end: a write that stops short, a writer that is killed, the history of
// finished jobs, ids and spool files never shared between two jobs, a store that stays locked.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "platform/machine/db.h"
#include "spooler_fixture.h"

namespace {

using namespace qv::testing::spooler;
namespace fs = std::filesystem;

constexpr const char16_t* kPrinter = u"QV C4550";

DWORD StartJob(HANDLE printer, const char16_t* name = u"Doc") {
  DOC_INFO_1W doc{.pDocName = const_cast<LPWSTR>(name), .pDatatype = const_cast<LPWSTR>(u"RAW")};
  return StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
}

DWORD JobStatus(HANDLE printer, DWORD job, DWORD* size = nullptr) {
  auto block = Query<JOB_INFO_2W>([&](LPBYTE p, DWORD c, LPDWORD n) { return GetJobW(printer, job, 2, p, c, n); });
  const auto& record = *reinterpret_cast<const JOB_INFO_2W*>(block.data());
  if (size) *size = record.Size;
  return record.Status;
}

// Every job id on the machine, ascending.
std::vector<DWORD> JobIds(qv::machine::Machine& machine) {
  std::vector<DWORD> ids;
  auto& db = machine.Database();
  auto lock = db.Lock();
  auto q = db.Prepare("SELECT id FROM jobs ORDER BY id");
  while (q.Step()) ids.push_back(static_cast<DWORD>(q.Int(0)));
  return ids;
}

// The spool folder's file names.
std::set<std::string> SpoolFiles(qv::machine::Machine& machine) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(machine.DriveC() / "Windows/System32/spool/PRINTERS"))
    names.insert(entry.path().filename().string());
  return names;
}

// A process id that no process has now: a child's that has ended and been collected.
pid_t PidOfEndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// Past the file-size limit (and on a full disk) the caller learns how much reached the file,
// the job's record says it failed, and nothing more is appended behind the lost bytes.
TEST_F(SpoolerTest, AWriteStoppedByTheFileSizeLimitSaysHowFarItGotAndFailsTheJob) {
  const DWORD job = StartJob(printer_);
  ASSERT_NE(job, 0u);
  // Above what the store's own files need, so that only the spool file meets the limit.
  std::uintmax_t largest = 0;
  for (const char* name : {"machine.db", "machine.db-wal", "machine.db-shm"}) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(machine_.Root() / name, error);
    if (!error) largest = std::max(largest, size);
  }
  const rlim_t limit = (largest / 4096 + 256) * 4096;
  ASSERT_TRUE(qv::testing::InAnotherProcess(machine_.Root(), [&] {
    HANDLE printer = nullptr;
    if (!OpenPrinterW(kPrinter, &printer, nullptr)) return false;
    const DWORD own = StartJob(printer);
    rlimit rl{limit, RLIM_INFINITY};
    if (own == 0 || setrlimit(RLIMIT_FSIZE, &rl) != 0) return false;
    std::vector<BYTE> bytes(limit + 5000, 'x');
    DWORD written = 99;
    const bool whole = WritePrinter(printer, bytes.data(), static_cast<DWORD>(bytes.size()), &written);
    const bool cut = !whole && written == limit && GetLastError() == ERROR_DISK_FULL;
    const bool noMore = !WritePrinter(printer, "y", 1, &written) && written == 0 && GetLastError() == ERROR_DISK_FULL;
    const bool ended = EndDocPrinter(printer);
    ClosePrinter(printer);
    return cut && noMore && ended;
  })) << "the short write was not reported as one (or the writer was killed by SIGXFSZ)";
  const std::vector<DWORD> ids = JobIds(*machine_);
  ASSERT_EQ(ids.back(), job + 1);
  DWORD size = 0;
  EXPECT_EQ(JobStatus(printer_, job + 1, &size) & (JOB_STATUS_ERROR | JOB_STATUS_SPOOLING), JOB_STATUS_ERROR);
  EXPECT_EQ(size, limit);
  EXPECT_EQ(machine_->JobSpoolData(job + 1).size(), limit);
  EXPECT_TRUE(AbortPrinter(printer_));
}

// A job whose writer was killed stays spooling with its file; the sweep removes it, and leaves
// the jobs of writers that live (this process's own) and records made without a spool file.
TEST_F(SpoolerTest, TheJobOfAKilledWriterIsSweptAndALiveOneIsNot) {
  ASSERT_TRUE(qv::testing::InAnotherProcess(machine_.Root(), [] {
    HANDLE printer = nullptr;
    DWORD written = 0;
    // Ends without EndDocPrinter or ClosePrinter, as a killed process does.
    return OpenPrinterW(kPrinter, &printer, nullptr) && StartJob(printer, u"Killed") != 0 &&
           WritePrinter(printer, "%!PS\n", 5, &written);
  }));
  const DWORD killed = JobIds(*machine_).back();
  ASSERT_EQ(JobStatus(printer_, killed) & JOB_STATUS_SPOOLING, JOB_STATUS_SPOOLING);
  const std::u16string killedFile = machine_->JobSpoolFile(killed);
  const DWORD live = StartJob(printer_, u"Live");
  ASSERT_NE(live, 0u);
  const DWORD recorded = machine_->AddJob({.printer = kPrinter, .document = u"Imported", .status = JOB_STATUS_SPOOLING});

  EXPECT_EQ(machine_->RemoveOrphanedJobs(), std::vector<DWORD>{killed});
  EXPECT_EQ(JobIds(*machine_), (std::vector<DWORD>{job_, live, recorded}));
  EXPECT_FALSE(machine_->ReadFile(killedFile));
  DWORD written = 0;
  EXPECT_TRUE(WritePrinter(printer_, "still mine", 10, &written));
  EXPECT_TRUE(EndDocPrinter(printer_));
  EXPECT_TRUE(machine_->RemoveOrphanedJobs().empty());
}

// A new job never takes the id of one that was removed, so it never meets that job's spool
// file (whose removal may still be under way in another process).
TEST_F(SpoolerTest, ARemovedJobsIdIsNeverGivenAgain) {
  const DWORD first = StartJob(printer_);
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(AbortPrinter(printer_));
  const DWORD second = StartJob(printer_);
  EXPECT_GT(second, first);
  ASSERT_TRUE(EndDocPrinter(printer_));
  EXPECT_TRUE(machine_->RemoveJob(second));
  EXPECT_FALSE(machine_->RemoveJob(second));
  EXPECT_GT(machine_->AddJob({.printer = kPrinter}), second);
  char name[32];
  std::snprintf(name, sizeof name, "%05u.SPL", second);
  EXPECT_EQ(SpoolFiles(*machine_).count(name), 0u);
}

// Finished jobs are kept up to the printer's history (QVSpooler\JobHistory, 20 when unset, at
// least the job just finished); older ones go with their spool files, a job spooling never.
TEST_F(SpoolerTest, TheSpoolerKeepsABoundedHistoryOfFinishedJobs) {
  struct Case {
    const char* name;
    std::optional<DWORD> history;
    int jobs;
    size_t kept;
  };
  const Case cases[] = {{"unset", std::nullopt, 22, 20}, {"two", 2, 4, 2}, {"none asked", 0, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const DWORD id : JobIds(*machine_)) machine_->RemoveJob(id);
    if (c.history) machine_->SetPrinterData(kPrinter, u"QVSpooler", u"JobHistory", kDword, EncodeDword(*c.history));
    HANDLE other = nullptr;
    ASSERT_TRUE(OpenPrinterW(kPrinter, &other, nullptr));
    const DWORD spooling = StartJob(other, u"Spooling");
    std::vector<DWORD> finished;
    for (int i = 0; i < c.jobs; ++i) {
      finished.push_back(StartJob(printer_));
      DWORD written = 0;
      ASSERT_TRUE(WritePrinter(printer_, "%!PS\n", 5, &written));
      ASSERT_TRUE(EndDocPrinter(printer_));
    }
    std::vector<DWORD> expected = {spooling};
    expected.insert(expected.end(), finished.end() - static_cast<std::ptrdiff_t>(c.kept), finished.end());
    EXPECT_EQ(JobIds(*machine_), expected);
    EXPECT_EQ(SpoolFiles(*machine_).size(), expected.size());
    ASSERT_TRUE(AbortPrinter(other));
    ClosePrinter(other);
  }
}

// A store that another program keeps locked past the busy timeout is busy, not broken: callers
// tell the user to try again.
TEST_F(SpoolerTest, AStoreLockedByAnotherWriterAnswersBusy) {
  auto holder = qv::machine::Machine::Open(machine_.Root());
  machine_->Database().SetBusyTimeout(50);
  {
    qv::machine::Db::Transaction importing(holder->Database());
    holder->SetSetting("importing", "1");
    EXPECT_EQ(StartJob(printer_), 0u);
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
  }
  EXPECT_NE(StartJob(printer_), 0u);
  EXPECT_TRUE(AbortPrinter(printer_));
}

// An install stopped half way leaves its copy beside the file; only a copy whose process is
// gone is removed, whatever the case of its name.
TEST_F(SpoolerTest, InstallCopiesOfProcessesThatAreGoneAreRemoved) {
  const std::u16string module = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVKRM5.DLL";
  const std::string dead = std::to_string(PidOfEndedProcess()), alive = std::to_string(getpid());
  const fs::path folder = machine_->DriveC() / "Windows/System32/spool/drivers/x64/3";
  for (const std::string& name : std::vector<std::string>{
           ".QVKRM5.DLL." + dead + ".new", ".qvkrm5.dll." + dead + ".new", ".QVKRM5.DLL." + alive + ".new",
           ".OTHER.DLL." + dead + ".new", ".QVKRM5.DLL.x" + dead + ".new", "QVKRM5.DLL"})
    std::ofstream(folder / name) << "partial";
  EXPECT_EQ(machine_->RemoveReplaceLeftovers(module), 2);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{".QVKRM5.DLL." + alive + ".new", ".OTHER.DLL." + dead + ".new",
                                         ".QVKRM5.DLL.x" + dead + ".new", "QVKRM5.DLL"}));
}

}  // namespace
