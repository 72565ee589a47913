// Jobs that cannot end well must end visibly and leave nothing behind: a spool file cut by the
// file-size limit, a copy that cannot be written, a run stopped by a signal or killed, a machine
// that another program keeps busy. qvprint and the CUPS filter are run as users and cupsd run
// them (the filter directly, with the environment cupsd gives it).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/machine/db.h"
#include "platform/machine/tool_machine.h"
#include "support/run_tool.h"
#include "support/temp_machine.h"
#include "tool_process.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kReport = std::string(QV_EXAMPLES_DIR) + "/report.ps";  // 4 pages
const std::string kPpd = std::string(QV_EXAMPLES_DIR) + "/QVC4550.PPD";
const std::string kPrinter = "QV C4550 PS";
constexpr const char* kSpoolFolder = "drive_c/Windows/System32/spool/PRINTERS";

fs::path Folder(const std::string& name) {
  const fs::path folder = fs::path(QV_E2E_OUTPUT_DIR) / "failures" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Each job of the machine in machine.db: id and whether it still says it is spooling.
std::set<std::pair<int, bool>> Jobs(const fs::path& machineRoot) {
  std::set<std::pair<int, bool>> jobs;
  auto machine = qv::machine::Machine::Open(machineRoot);
  auto q = machine->Database().Prepare("SELECT id, status & 8 FROM jobs");
  while (q.Step()) jobs.insert({static_cast<int>(q.Int(0)), q.Int(1) != 0});
  return jobs;
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  return names;
}

// Whether a spool file of the machine has bytes in it: a job is under way.
bool SpoolingStarted(const fs::path& machineRoot) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(machineRoot / kSpoolFolder, error)) {
    if (fs::file_size(entry.path(), error) > 0) return true;
  }
  return false;
}

// The biggest of the machine's own store files in KB blocks: a file-size limit above it lets
// the store be written while the spool file meets the limit.
std::uintmax_t StoreBlocks(const fs::path& machineRoot) {
  std::uintmax_t largest = 0;
  for (const char* name : {"machine.db", "machine.db-wal", "machine.db-shm"}) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(machineRoot / name, error);
    if (!error) largest = std::max(largest, size);
  }
  return largest / 1024 + 1;
}

// The same command under a file-size limit of `blocks` KB (bash's ulimit -f).
std::vector<std::string> UnderFileSizeLimit(std::uintmax_t blocks, std::vector<std::string> command) {
  command.insert(command.begin(),
                 {"/bin/bash", "-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\""});
  return command;
}

// A process id that no process has now.
pid_t PidOfEndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// A PDF whose conversion keeps Ghostscript busy for a few seconds (made once).
fs::path SlowPdf() {
  const fs::path folder = fs::path(QV_E2E_OUTPUT_DIR) / "failures";
  const fs::path pdf = folder / "slow.pdf";
  if (fs::exists(pdf)) return pdf;
  fs::create_directories(folder);
  std::ofstream(folder / "slow.ps")
      << "%!PS\n/Helvetica findfont 8 scalefont setfont\n"
         "1 1 800 { /p exch def 0 1 80 { /y exch def 20 y 9 mul 40 add moveto p 20 string cvs show\n"
         "( a line of a long document ) show y 20 string cvs show } for showpage } for\n";
  const ToolResult made = RunTool(folder, {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                           "-sOutputFile=" + (folder / "slow.part").string(), (folder / "slow.ps").string()});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  fs::rename(folder / "slow.part", pdf);
  return pdf;
}

size_t UelCount(const std::string& bytes) {
  size_t count = 0;
  for (size_t at = bytes.find("\x1b%-12345X"); at != std::string::npos; at = bytes.find("\x1b%-12345X", at + 1)) ++count;
  return count;
}

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The filter as cupsd starts it behind CUPS's PostScript filters, reading its document from a
// pipe that the test writes as those filters would; its output streams go to files.
class PipedFilter {
 public:
  PipedFilter(const fs::path& folder, const fs::path& systemMachine) : folder_(folder) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const std::vector<std::string> args = {"/usr/bin/env", "CONTENT_TYPE=application/postscript", "PRINTER=QVTest",
                                           "PPD=" + kPpd, "QV_SYSTEM_MACHINE=" + systemMachine.string(), QV_QVFILTER,
                                           "7", "alice", "Report", "1", ""};
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[0], 0);
      dup2(open((folder / "out.prn").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      dup2(open((folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[0]);
    in_ = fds[1];
  }
  ~PipedFilter() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0) Wait();
  }
  void Write(const std::string& bytes) { EXPECT_EQ(write(in_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void Close() {
    close(in_);
    in_ = -1;
  }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string Out() const { return Contents(folder_ / "out.prn"); }
  std::string Err() const { return Contents(folder_ / "err.txt"); }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
  int in_ = -1;
};

class JobFailure : public ::testing::Test {
 protected:
  JobFailure() { qv::machine::ImportPrinterDefinition(*machine_, qv::machine::ParseSamplePrinterDefinition()); }

  std::vector<std::string> Qvprint(const fs::path& folder, const fs::path& document,
                                   std::vector<std::string> args = {}) {
    std::vector<std::string> command = {QV_QVPRINT, "--machine", machine_.Root().string(), "--printer", kPrinter,
                                        "--output", (folder / "job.prn").string()};
    command.insert(command.end(), args.begin(), args.end());
    command.push_back(document.string());
    return command;
  }

  // The filter as cupsd starts it for a queue made from the sample PPD, on the system machine
  // in `systemMachine`.
  static std::vector<std::string> Qvfilter(const fs::path& systemMachine, const fs::path& document) {
    return {"/usr/bin/env", "PRINTER=QVTest", "PPD=" + kPpd, "QV_SYSTEM_MACHINE=" + systemMachine.string(),
            QV_QVFILTER, "7", "alice", "Report", "1", "", document.string()};
  }

  // Writes the store's log into the database, so that it starts again from its beginning.
  void CheckpointStore() {
    auto q = machine_->Database().Prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    q.Step();
  }

  TempMachine machine_;
};

// Read from a pipe as CUPS's filters make the document, the job's first page reaches the
// backend before the document's later pages have been written; the job ends whole.
TEST_F(JobFailure, TheFilterSendsTheFirstPageBeforeTheRestHasCome) {
  const fs::path folder = Folder("filter_streams");
  const fs::path system = folder / "machine";
  ASSERT_EQ(RunTool(folder, Qvfilter(system, kReport)).exitCode, 0);  // makes the system machine
  PipedFilter filter(folder, system);
  filter.Write("%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n"
               "/Courier findfont 12 scalefont setfont 72 720 moveto (first page) show\n%%Page: 2 2\n");
  EXPECT_TRUE(WaitFor([&] { return filter.Out().find("(first page) show") != std::string::npos; }, 60s)) << filter.Err();
  EXPECT_EQ(filter.Out().find("(second page)"), std::string::npos);
  EXPECT_EQ(filter.Out().find("%%Trailer"), std::string::npos);
  filter.Write("72 720 moveto (second page) show\n%%Trailer\n%%EOF\n");
  filter.Close();
  EXPECT_EQ(filter.Wait(), 0) << filter.Err();
  const std::string out = filter.Out();
  EXPECT_NE(out.find("(second page) show"), std::string::npos);
  EXPECT_NE(out.find("%%Trailer\n%%Pages: 2\n%%EOF\n"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\x1b%-12345X")) << out.substr(out.size() - std::min<size_t>(out.size(), 200));
  EXPECT_EQ(UelCount(out), 2u);
  EXPECT_NE(filter.Err().find("PAGE: 2 1"), std::string::npos) << filter.Err();
}

// A destination that goes away part way (the reader of a pipe) fails the job with the reason,
// and the job leaves the spooler.
TEST_F(JobFailure, ADestinationThatGoesAwayFailsTheJob) {
  const fs::path folder = Folder("destination_gone");
  WriteLargeDocument(folder / "many.ps", 10000, 0);
  const auto before = Jobs(machine_.Root());
  std::vector<std::string> command = Qvprint(folder, folder / "many.ps");
  command[6] = "/dev/stdout";
  command.insert(command.begin(), {"/bin/bash", "-c", "\"$@\" | head -c 1000 >/dev/null; exit ${PIPESTATUS[0]}", "bash"});
  const ToolResult run = RunTool(folder, command);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("qvprint: cannot write /dev/stdout: Broken pipe"), std::string::npos) << run.err;
  EXPECT_EQ(Jobs(machine_.Root()), before);
}

// A spool file cut by the file-size limit fails the job with the reason; the job is removed
// from the spooler with its spool file, and no copy is written.
TEST_F(JobFailure, ASpoolFileCutByTheFileSizeLimitFailsTheJobAndLeavesNothing) {
  const fs::path folder = Folder("cut_spool_file");
  // The driver files are installed (10 MB) before the limit is set.
  ASSERT_EQ(RunTool(folder, Qvprint(folder, kReport)).exitCode, 0);
  fs::remove(folder / "job.prn");
  WriteLargeDocument(folder / "many.ps", 10000, 0);  // 1 MB of document, about 4 MB of job
  CheckpointStore();
  const auto before = Jobs(machine_.Root());
  const auto spoolFilesBefore = Entries(machine_.Root() / kSpoolFolder);
  const std::uintmax_t blocks = std::max(StoreBlocks(machine_.Root()), fs::file_size(folder / "many.ps") / 1024) + 1024;
  ASSERT_LT(blocks * 1024, 3u << 20) << "the machine's store is too large for the document";
  const ToolResult run = RunTool(folder, UnderFileSizeLimit(blocks, Qvprint(folder, folder / "many.ps")));
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("qvprint: the job could not be spooled: the disk is full or the spool file reached the "
                         "file-size limit after "),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Jobs(machine_.Root()), before);
  EXPECT_EQ(Entries(machine_.Root() / kSpoolFolder), spoolFilesBefore);
  EXPECT_FALSE(fs::exists(folder / "job.prn"));
}

// A job that reached the spooler whole but whose copy cannot be written fails with the reason.
TEST_F(JobFailure, ACopyThatCannotBeWrittenFailsWithTheReason) {
  const fs::path folder = Folder("output_full");
  std::vector<std::string> command = Qvprint(folder, kReport);
  command[6] = "/dev/full";
  const ToolResult run = RunTool(folder, command);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("qvprint: cannot write /dev/full: No space left on device"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

// The filter's job cut by the file-size limit is reported as an error to cupsd; what went to
// the backend stops short of the job's end (no trailer, no closing UEL: the printer discards
// it), and no job or document copy stays in the system machine.
TEST_F(JobFailure, TheFilterReportsACutSpoolFileAndSendsNoEnd) {
  const fs::path folder = Folder("filter_cut_spool_file");
  const fs::path system = folder / "machine";
  const ToolResult first = RunTool(folder, Qvfilter(system, kReport));  // makes the system machine
  ASSERT_EQ(first.exitCode, 0) << first.err;
  {
    auto machine = qv::machine::Machine::Open(system);
    auto q = machine->Database().Prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    q.Step();
  }
  // The document's copy must fit below the limit, the job not.
  WriteLargeDocument(folder / "many.ps", 10000, 0);
  const std::uintmax_t blocks = std::max(StoreBlocks(system), fs::file_size(folder / "many.ps") / 1024) + 1024;
  ASSERT_LT(blocks * 1024, 3u << 20) << "the machine's store is too large for the document";
  const ToolResult run = RunTool(folder, UnderFileSizeLimit(blocks, Qvfilter(system, folder / "many.ps")));
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("ERROR: qvfilter: the job could not be spooled: the disk is full or the spool file reached "
                         "the file-size limit"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("%%Page: 1 1"), std::string::npos);
  EXPECT_EQ(run.out.find("%%Trailer"), std::string::npos);
  EXPECT_EQ(UelCount(run.out), 1u);  // the header's
  EXPECT_EQ(Jobs(system), (std::set<std::pair<int, bool>>{}));
  EXPECT_EQ(Entries(system / "incoming"), std::vector<std::string>{});
}

// Stopped while Ghostscript converts a PDF: Ghostscript is ended, and neither the converted
// file nor Ghostscript's own temporary files stay behind.
TEST_F(JobFailure, StoppedWhileGhostscriptConvertsLeavesNoGhostscriptAndNoTemporaryFile) {
  const fs::path folder = Folder("stopped_in_ghostscript");
  const fs::path pdf = SlowPdf();
  const fs::path tmp = folder / "tmp";
  fs::create_directories(tmp);
  std::vector<std::string> command = Qvprint(folder, pdf);
  command.insert(command.begin(), {"/usr/bin/env", "TMPDIR=" + tmp.string()});
  const auto before = Jobs(machine_.Root());
  ToolProcess run(folder, command);
  // Ghostscript is at work once its own temporary files appear.
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& entry : fs::recursive_directory_iterator(tmp))
      if (entry.path().filename().string().starts_with("gs_")) return true;
    return false;
  })) << run.Err();
  // Ghostscript's command line names the PDF (and so does qvprint's).
  const std::string input = fs::absolute(pdf).string();
  EXPECT_TRUE(AnyProcessMentions(input));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(), 128 + SIGTERM) << run.Err();
  EXPECT_NE(run.Err().find("qvprint: stopped by SIGTERM"), std::string::npos) << run.Err();
  EXPECT_FALSE(AnyProcessMentions(input)) << "Ghostscript still runs";
  EXPECT_EQ(Entries(tmp), std::vector<std::string>{});
  EXPECT_EQ(Jobs(machine_.Root()), before);
}

// Stopped in the middle of a job by any of the signals a user or the system sends: the job is
// removed from the spooler with its spool file, and the copy is not written.
TEST_F(JobFailure, StoppedMidJobLeavesNoJob) {
  const fs::path folder = Folder("stopped_mid_job");
  WriteLargeDocument(folder / "large.ps", 400, 50 * 1024);
  const auto before = Jobs(machine_.Root());
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    ToolProcess run(folder / std::to_string(number), Qvprint(folder, folder / "large.ps"));
    ASSERT_TRUE(WaitFor([&] { return SpoolingStarted(machine_.Root()); })) << run.Err();
    // Held still while the job is certainly under way.
    run.Signal(SIGSTOP);
    const auto during = Jobs(machine_.Root());
    ASSERT_EQ(during.size(), before.size() + 1);
    EXPECT_TRUE(std::any_of(during.begin(), during.end(), [](const auto& job) { return job.second; }));
    run.Signal(number);
    run.Signal(SIGCONT);
    EXPECT_EQ(run.Wait(), 128 + number) << run.Err();
    EXPECT_NE(run.Err().find("qvprint: stopped by SIG"), std::string::npos) << run.Err();
    EXPECT_EQ(Jobs(machine_.Root()), before);
    EXPECT_EQ(Entries(machine_.Root() / kSpoolFolder), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(folder / "job.prn"));
  }
}

// What a run that was killed leaves (its job spooling with its spool file, its temporary files,
// an install's half-written module) is swept by the next run; what living processes use stays.
TEST_F(JobFailure, WhatAKilledRunLeftIsSweptByTheNextRun) {
  const fs::path folder = Folder("killed_then_swept");
  const fs::path tmp = folder / "tmp";
  fs::create_directories(tmp);
  WriteLargeDocument(folder / "large.ps", 400, 50 * 1024);
  const auto before = Jobs(machine_.Root());
  {
    ToolProcess run(folder / "killed", Qvprint(folder, folder / "large.ps"));
    ASSERT_TRUE(WaitFor([&] { return SpoolingStarted(machine_.Root()); })) << run.Err();
    run.Signal(SIGKILL);
    EXPECT_EQ(run.Wait(), 128 + SIGKILL);
  }
  const auto left = Jobs(machine_.Root());
  ASSERT_EQ(left.size(), before.size() + 1) << "the killed job left no record to sweep";
  ASSERT_EQ(Entries(machine_.Root() / kSpoolFolder).size(), 1u);

  const std::string dead = std::to_string(PidOfEndedProcess()), alive = std::to_string(getpid());
  std::ofstream(tmp / ("qvprint-" + dead + "-a1b2c3.ps")) << "%!PS";
  fs::create_directories(tmp / ("qvprint-" + dead + "-d4e5f6"));
  std::ofstream(tmp / ("qvprint-" + dead + "-d4e5f6") / "gs_x1y2z3") << "scratch";
  std::ofstream(tmp / ("qvprint-" + alive + "-g7h8i9.ps")) << "%!PS";
  const fs::path drivers = machine_.Root() / "drive_c/Windows/System32/spool/drivers/x64/3";
  std::ofstream(drivers / (".QVKRM5.DLL." + dead + ".new")) << "half a module";

  std::vector<std::string> command = Qvprint(folder, kReport);
  command.insert(command.begin(), {"/usr/bin/env", "TMPDIR=" + tmp.string()});
  const ToolResult next = RunTool(folder, command);
  ASSERT_EQ(next.exitCode, 0) << next.err;
  const auto after = Jobs(machine_.Root());
  ASSERT_EQ(after.size(), before.size() + 1);
  for (const auto& job : left) EXPECT_TRUE(before.count(job) || !after.count(job)) << "job " << job.first << " stayed";
  EXPECT_EQ(Entries(machine_.Root() / kSpoolFolder).size(), 1u);
  EXPECT_EQ(Entries(tmp), std::vector<std::string>{"qvprint-" + alive + "-g7h8i9.ps"});
  EXPECT_FALSE(fs::exists(drivers / (".QVKRM5.DLL." + dead + ".new")));
}

// cupsd cancels a job with SIGTERM: the filter says it stopped, sends nothing and leaves
// nothing. A filter that was killed leaves its job and document copy, which the next filter
// sweeps.
TEST_F(JobFailure, ACancelledFilterLeavesNothingAndAKilledOneIsSweptByTheNext) {
  const fs::path folder = Folder("filter_stopped");
  const fs::path system = folder / "machine";
  WriteLargeDocument(folder / "large.ps", 400, 50 * 1024);
  {
    ToolProcess run(folder / "cancelled", Qvfilter(system, folder / "large.ps"));
    ASSERT_TRUE(WaitFor([&] { return SpoolingStarted(system); })) << run.Err();
    run.Signal(SIGSTOP);
    run.Signal(SIGTERM);
    run.Signal(SIGCONT);
    EXPECT_EQ(run.Wait(), 1) << run.Err();
    EXPECT_NE(run.Err().find("ERROR: qvfilter: stopped by SIGTERM; the job was not sent to its end"), std::string::npos)
        << run.Err();
    // What went out stops short of the job's end.
    EXPECT_EQ(run.Out().find("%%Trailer"), std::string::npos);
    EXPECT_LE(UelCount(run.Out()), 1u);
  }
  EXPECT_EQ(Jobs(system), (std::set<std::pair<int, bool>>{}));
  EXPECT_EQ(Entries(system / "incoming"), std::vector<std::string>{});
  EXPECT_EQ(Entries(system / kSpoolFolder), std::vector<std::string>{});
  {
    ToolProcess run(folder / "killed", Qvfilter(system, folder / "large.ps"));
    ASSERT_TRUE(WaitFor([&] { return SpoolingStarted(system); })) << run.Err();
    run.Signal(SIGKILL);
    EXPECT_EQ(run.Wait(), 128 + SIGKILL);
  }
  ASSERT_EQ(Entries(system / "incoming").size(), 1u);
  ASSERT_EQ(Jobs(system).size(), 1u);
  const ToolResult next = RunTool(folder, Qvfilter(system, kReport));
  ASSERT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(Jobs(system), (std::set<std::pair<int, bool>>{}));
  EXPECT_EQ(Entries(system / "incoming"), std::vector<std::string>{});
  EXPECT_EQ(Entries(system / kSpoolFolder), std::vector<std::string>{});
}

// A machine that another program keeps locked past the busy timeout (10 s) is reported as
// busy, with the advice to try again, and is left as it was.
TEST_F(JobFailure, ABusyMachineIsReportedAsBusyWithTheAdviceToTryAgain) {
  const fs::path folder = Folder("busy");
  ASSERT_EQ(RunTool(folder, Qvprint(folder, kReport)).exitCode, 0);  // the driver files are in place
  const auto before = Jobs(machine_.Root());
  ToolResult run;
  {
    auto importer = qv::machine::Machine::Open(machine_.Root());
    qv::machine::Db::Transaction importing(importer->Database());
    importer->SetSetting("importing", "1");
    run = RunTool(folder, Qvprint(folder, kReport));
  }
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("qvprint: the spooler cannot start the job: the machine is busy"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("try again when it has finished"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("refused"), std::string::npos) << run.err;
  EXPECT_EQ(Jobs(machine_.Root()), before);
}

}  // namespace
}  // namespace qv::testing
