// The filter behind a print server: a private cupsd of the test's own (its own server root,
// spool, temporary, cache and state folders and logs in a temporary folder, listening on one
// loopback port only, file: devices allowed) runs our filter last for queues made from our PPD
// with scripts/cups-queue.sh; documents are printed with lp. Each job that arrives must pass the
// strict PJL checker and render in Ghostscript. cupsd is stopped at the end of each test, however
// it ends. The tests are skipped only when cupsd is not installed.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/cups_options.h"
#include "server/document_input.h"
#include "host/ppd_features.h"
#include "messages.h"
#include "platform/machine/db.h"
#include "platform/machine/machine.h"
#include "rendered_job.h"
#include "support/pjl_checker.h"
#include "support/run_tool.h"
#include "app_server.h"

extern char** environ;

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kSource = QV_SOURCE_DIR;
const fs::path kOutput = fs::path(QV_E2E_OUTPUT_DIR) / "cups";
constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kCupsServerBin = "/usr/lib/cups";

int FreePort() { return FreeLoopbackPort(); }

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A printer on a TCP port of the loopback: every connection is one job, kept whole.
class SocketPrinter {
 public:
  SocketPrinter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 16);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~SocketPrinter() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  std::vector<std::string> Jobs() {
    std::lock_guard lock(mutex_);
    return jobs_;
  }

 private:
  void Serve() {
    for (;;) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string job;
      char block[65536];
      for (ssize_t n; (n = ::read(client, block, sizeof block)) > 0;) job.append(block, static_cast<size_t>(n));
      ::close(client);
      if (job.empty()) continue;  // the backend's connection of a job that sent nothing
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> jobs_;
};

struct JobStatus {
  int state = 0;  // ipp_jstate_t
  std::string message;
};

// Runs a program with arguments (no shell); its output streams are captured.
ToolResult Run(std::vector<std::string> args) {
  static std::atomic<int> count{0};
  const fs::path scratch = kOutput / ("run-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
  fs::create_directories(scratch);
  ToolResult result = RunTool(scratch, std::move(args));
  fs::remove_all(scratch);
  return result;
}

// The private print server of one test.
class PrivateCups {
 public:
  bool Start(std::string& error) {
    char base[] = "/tmp/qv-cups-XXXXXX";
    if (::mkdtemp(base) == nullptr) return error = "no temporary folder", false;
    base_ = base;
    // Filters run as lp when cupsd runs as root: they must reach the folders they use.
    fs::permissions(base_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    for (const char* folder : {"root", "spool", "tmp", "cache", "state", "log", "bin/filter", "machine", "out"})
      fs::create_directories(base_ / folder);
    const bool root = ::geteuid() == 0;
    if (root) {
      const passwd* lp = ::getpwnam("lp");
      if (lp == nullptr) return error = "no user lp", false;
      for (const char* folder : {"tmp", "machine"})
        if (::chown((base_ / folder).c_str(), lp->pw_uid, lp->pw_gid) != 0) return error = "chown", false;
      fs::permissions(base_ / "tmp", fs::perms::owner_all | fs::perms::group_all | fs::perms::sticky_bit);
    }
    fs::permissions(base_ / "out", fs::perms::all);
    // ServerBin: CUPS's own programs, and our filter among CUPS's filters.
    for (const auto& entry : fs::directory_iterator(kCupsServerBin)) {
      if (entry.path().filename() != "filter") fs::create_symlink(entry.path(), base_ / "bin" / entry.path().filename());
    }
    for (const auto& entry : fs::directory_iterator(fs::path(kCupsServerBin) / "filter"))
      fs::create_symlink(entry.path(), base_ / "bin/filter" / entry.path().filename());
    // Our filter with its libraries and driver files, copied where the filter user can read them
    // whatever the permissions of the build's folders; a wrapper finds them there.
    const fs::path lib = base_ / "lib";
    fs::create_directories(lib);
    for (const char* file : {QV_QVFILTER, QV_PLATFORM_LIBRARY, QV_PLUGIN_MODULE, QV_CORE_IDENTITY, QV_DIALOG_COMPONENT})
      fs::copy_file(file, lib / fs::path(file).filename(), fs::copy_options::overwrite_existing);
    std::ofstream(base_ / "bin/filter/qvfilter")
        << "#!/bin/sh\nLD_LIBRARY_PATH='" << lib.string() << "' QV_DRIVER_FILES='" << lib.string() << "' exec '"
        << (lib / "qvfilter").string() << "' \"$@\"\n";
    fs::permissions(base_ / "bin/filter/qvfilter", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                       fs::perms::others_read | fs::perms::others_exec);

    port_ = FreePort();
    std::ofstream(base_ / "root/cupsd.conf")
        << "Listen 127.0.0.1:" << port_ << "\n"
        << "LogLevel debug\nBrowsing Off\nWebInterface No\nDefaultAuthType None\nMaxJobs 0\n"
           "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
           "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    std::ofstream files(base_ / "root/cups-files.conf");
    files << "ServerBin " << (base_ / "bin").string() << "\nRequestRoot " << (base_ / "spool").string()
          << "\nTempDir " << (base_ / "tmp").string() << "\nCacheDir " << (base_ / "cache").string()
          << "\nStateDir " << (base_ / "state").string() << "\nErrorLog " << (base_ / "log/error_log").string()
          << "\nAccessLog " << (base_ / "log/access_log").string() << "\nPageLog "
          << (base_ / "log/page_log").string() << "\nFileDevice Yes\nSetEnv QV_SYSTEM_MACHINE "
          << (base_ / "machine").string() << "\n";
    if (root) files << "User lp\nGroup lp\nSystemGroup root\n";
    files.close();

    std::vector<std::string> args = {kCupsd, "-f", "-c", (base_ / "root/cupsd.conf").string(), "-s",
                                     (base_ / "root/cups-files.conf").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (base_ / "log/cupsd.out").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawn(&pid_, kCupsd, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return error = "cupsd cannot be started", false;
    ::setenv("CUPS_SERVER", host().c_str(), 1);
    for (int i = 0; i < 200 && !Accepts(port_); ++i) std::this_thread::sleep_for(50ms);
    if (!Accepts(port_)) return error = "cupsd does not listen: " + ReadAll(base_ / "log/cupsd.out"), false;
    return true;
  }

  ~PrivateCups() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
    ::unsetenv("CUPS_SERVER");
    if (!base_.empty() && !::testing::Test::HasFailure()) fs::remove_all(base_);
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  const fs::path& base() const { return base_; }
  fs::path machine() const { return base_ / "machine"; }
  fs::path out(const std::string& name) const { return base_ / "out" / name; }

  // A queue made by the administrators' script, with our PPD or another, and the script's
  // further arguments.
  void AddQueue(const std::string& name, const std::string& uri, const std::string& ppd = "",
                const std::vector<std::string>& more = {}) {
    if (!ppd.empty()) ::setenv("PPD", ppd.c_str(), 1);
    std::vector<std::string> args = {"/bin/bash", (kSource / "scripts/cups-queue.sh").string(), name, uri};
    args.insert(args.end(), more.begin(), more.end());
    const ToolResult r = Run(args);
    ::unsetenv("PPD");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }

  // lp -h HOST -d QUEUE [-U USER] [-t TITLE] [-o OPTION]... FILE: the job's id, 0 when refused.
  int Submit(const std::string& queue, const fs::path& file, const std::vector<std::string>& options,
             const std::string& title = "", const std::string& user = "") {
    std::vector<std::string> args = {"/usr/bin/lp", "-h", host(), "-d", queue};
    if (!user.empty()) args.insert(args.end(), {"-U", user});
    if (!title.empty()) args.insert(args.end(), {"-t", title});
    for (const auto& o : options) args.insert(args.end(), {"-o", o});
    args.push_back(file.string());
    const ToolResult r = Run(args);
    std::smatch match;
    if (r.exitCode != 0 || !std::regex_search(r.out, match, std::regex("request id is .*-([0-9]+) "))) {
      ADD_FAILURE() << "lp refused the job: " << r.out << r.err;
      return 0;
    }
    return std::stoi(match[1]);
  }

  // The job's state and message once it has ended (completed, aborted, cancelled or stopped).
  JobStatus Wait(int job, std::chrono::seconds limit = 180s) {
    JobStatus status;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      status = Query(job);
      if (status.state >= IPP_JSTATE_STOPPED) return status;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "job " << job << " has not ended: state " << status.state << " " << status.message;
    return status;
  }

  std::string ErrorLog() const { return ReadAll(base_ / "log/error_log"); }

 private:
  JobStatus Query(int job) {
    JobStatus status;
    http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr) return status;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://" + host() + "/jobs/" + std::to_string(job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (ipp_t* response = cupsDoRequest(http, request, "/")) {
      if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) status.state = ippGetInteger(a, 0);
      if (ipp_attribute_t* a = ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT))
        status.message = ippGetString(a, 0, nullptr);
      ippDelete(response);
    }
    httpClose(http);
    return status;
  }

  fs::path base_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// The example document as a PDF, as most clients send one.
fs::path ReportPdf() {
  const fs::path pdf = kOutput / "report.pdf";
  if (!fs::exists(pdf)) {
    fs::create_directories(kOutput);
    const ToolResult r = Run({"/usr/bin/gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite",
                              "-sOutputFile=" + pdf.string(), (kSource / "examples/report.ps").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  return pdf;
}

fs::path TextFile() {
  const fs::path text = kOutput / "letter.txt";
  fs::create_directories(kOutput);
  std::ofstream out(text);
  for (int i = 1; i <= 40; ++i) out << "Line " << i << " of a plain text letter to the print server.\n";
  out << "\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1, 120 \xe2\x82\xac\n";
  return text;
}

// A job as the printer receives it: whole (PJL, PostScript, the closing UEL), strictly PJL.
void ExpectWholeJob(const std::string& job) {
  EXPECT_TRUE(IsStrictPjlJob(job));
  EXPECT_NE(job.find("%%EOF"), std::string::npos) << "the job is cut short";
  EXPECT_EQ(job.size() >= 9 ? job.substr(job.size() - 9) : job, "\x1b%-12345X") << "the job does not end with a UEL";
}

RenderedJob ExpectRenders(const std::string& job, const std::string& name, size_t sheets) {
  const fs::path folder = kOutput / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream(folder / "job.prn", std::ios::binary) << job;
  RenderedJob rendered = Render(job, folder);
  EXPECT_EQ(rendered.exitCode, 0) << rendered.output;
  EXPECT_EQ(rendered.output.find("Error"), std::string::npos) << rendered.output;
  if (sheets > 0) {
    EXPECT_EQ(rendered.sheets.size(), sheets);
  }
  return rendered;
}

class CupsFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kCupsd, X_OK) != 0) GTEST_SKIP() << "cupsd is not installed (scripts/deps.sh installs cups-daemon)";
    std::string error;
    ASSERT_TRUE(cups_.Start(error)) << error;
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "cupsd's folder is kept: " << cups_.base() << "\n";
  }
  PrivateCups cups_;
};

TEST_F(CupsFilter, PdfAndTextArriveCompleteWithTheWatermarkWhenAsked) {
  cups_.AddQueue("qvfile", "file://" + cups_.out("qvfile.prn").string());
  const struct {
    const char* name;
    fs::path document;
    std::vector<std::string> options;
    size_t sheets;  // 0: any number
    bool watermark;
    std::vector<std::string> inJob = {};
  } cases[] = {
      {"pdf", ReportPdf(), {}, 4, false},
      // The text is laid out by the host: its own fonts for the Greek and the euro, the header
      // of prettyprint, 8 lines an inch.
      {"text", TextFile(), {"prettyprint=true", "lpi=8"}, 1, false,
       {"/FontName /QVText-0 def", "Page 1 of 1", "(Line 2 of a plain text letter to the print server.) "}},
      {"pdf_watermark",
       ReportPdf(),
       {"qv-wmText=DRAFT", "qv-wmEnabled=1", "qv-wmPattern=8", "qv-wmColorIndex=1"},
       4,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int id = cups_.Submit("qvfile", c.document, c.options, std::string("cups ") + c.name);
    const JobStatus status = cups_.Wait(id);
    ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message << "\n" << cups_.ErrorLog();
    const std::string job = ReadAll(cups_.out("qvfile.prn"));
    ExpectWholeJob(job);
    EXPECT_NE(job.find(std::string("cups ") + c.name), std::string::npos) << "the title is not in the job";
    for (const std::string& text : c.inJob) EXPECT_NE(job.find(text), std::string::npos) << text;
    // The computer the job came from, as CUPS names it, is the job's machine in the accounting.
    EXPECT_NE(job.find("@PJL SET JOBATTR=\"JobAcct2=localhost\"\n"), std::string::npos);
    EXPECT_NE(job.find("@PJL SET JOBATTR=\"JobAcct1=" + std::string(cupsUser()) + "\"\n"), std::string::npos);
    const RenderedJob rendered = ExpectRenders(job, c.name, c.sheets);
    EXPECT_FALSE(rendered.sheets.empty());
    if (c.watermark) {
      for (const Picture& sheet : rendered.sheets)
        EXPECT_GT(sheet.Count(0.2, 0.3, 0.8, 0.7, IsRed), 40) << "no red watermark in the middle of a sheet";
    } else {
      for (const Picture& sheet : rendered.sheets) EXPECT_EQ(sheet.Count(0, 0, 1, 1, IsRed), 0);
    }
  }
  // Each job left the machine's spooler once it was sent, and its document's copy with it.
  auto machine = qv::machine::Machine::Open(cups_.machine());
  auto count = machine->Database().Prepare("SELECT COUNT(*) FROM jobs");
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.Int(0), 0);
  EXPECT_TRUE(fs::is_empty(cups_.machine() / "incoming"));
}

TEST_F(CupsFilter, SocketQueueDeliversToThePrinter) {
  SocketPrinter printer;
  cups_.AddQueue("qvsocket", "socket://127.0.0.1:" + std::to_string(printer.port()));
  const int id = cups_.Submit("qvsocket", ReportPdf(), {"sides=two-sided-long-edge", "media=A4"}, "to the socket");
  const JobStatus status = cups_.Wait(id);
  ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message << "\n" << cups_.ErrorLog();
  const auto jobs = printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  ExpectWholeJob(jobs[0]);
  EXPECT_NE(jobs[0].find("/Duplex true/Tumble false"), std::string::npos);
  ExpectRenders(jobs[0], "socket", 4);
}

TEST_F(CupsFilter, TwentyJobsFromFourSubmittersAllArriveWhole) {
  SocketPrinter first, second;
  cups_.AddQueue("qvpar1", "socket://127.0.0.1:" + std::to_string(first.port()));
  cups_.AddQueue("qvpar2", "socket://127.0.0.1:" + std::to_string(second.port()));
  const fs::path pdf = ReportPdf();
  std::mutex mutex;
  std::vector<int> ids;
  std::vector<std::thread> submitters;
  for (int s = 0; s < 4; ++s) {
    submitters.emplace_back([&, s] {
      for (int k = 0; k < 5; ++k) {
        const int id = cups_.Submit(k % 2 == 0 ? "qvpar1" : "qvpar2", pdf, {},
                                    "parallel-" + std::to_string(s) + "-" + std::to_string(k),
                                    "submitter" + std::to_string(s));
        std::lock_guard lock(mutex);
        ids.push_back(id);
      }
    });
  }
  for (auto& t : submitters) t.join();
  ASSERT_EQ(ids.size(), 20u);
  for (const int id : ids) {
    const JobStatus status = cups_.Wait(id, 600s);
    EXPECT_EQ(status.state, IPP_JSTATE_COMPLETED) << "job " << id << ": " << status.message;
  }
  std::vector<std::string> jobs = first.Jobs();
  for (auto& job : second.Jobs()) jobs.push_back(job);
  ASSERT_EQ(jobs.size(), 20u);
  std::set<std::string> titles;
  const std::regex title("parallel-([0-3])-[0-4]");
  for (const std::string& job : jobs) {
    ExpectWholeJob(job);
    std::smatch match;
    if (!std::regex_search(job, match, title)) continue;
    titles.insert(match[0]);
    // Each job carries its own submitter, however the jobs of the two queues interleave.
    EXPECT_NE(job.find("JobAcct1=submitter" + match[1].str() + "\""), std::string::npos) << match[0];
  }
  EXPECT_EQ(titles.size(), 20u) << "a job is missing or came twice";
  ExpectRenders(jobs.front(), "parallel", 4);

  // The machine's database is sound and keeps no job after they were sent.
  auto machine = qv::machine::Machine::Open(cups_.machine());
  auto check = machine->Database().Prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.Step());
  EXPECT_EQ(check.Text(0), "ok");
  auto count = machine->Database().Prepare("SELECT COUNT(*) FROM jobs");
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.Int(0), 0);
}

TEST_F(CupsFilter, BadOptionFailsTheJobWithItsMessageAndTheQueueGoesOn) {
  cups_.AddQueue("qvbad", "file://" + cups_.out("qvbad.prn").string());
  const fs::path pdf = ReportPdf();
  const struct {
    std::string option;
    std::string named;
  } cases[] = {
      {"qv-noSuchField=1", "noSuchField"},
      {"qv-wmEnabled=many", "wmEnabled"},
      {"sides=three-sided", "sides"},
      {"StapleLocation=9holes", "9holes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    fs::remove(cups_.out("qvbad.prn"));
    const int bad = cups_.Submit("qvbad", pdf, {c.option});
    const JobStatus failed = cups_.Wait(bad);
    EXPECT_NE(failed.state, IPP_JSTATE_COMPLETED);
    EXPECT_NE(failed.message.find(c.named), std::string::npos) << failed.message;
    EXPECT_EQ(ReadAll(cups_.out("qvbad.prn")), "") << "a failed job sent something";
    const int good = cups_.Submit("qvbad", pdf, {});
    const JobStatus done = cups_.Wait(good);
    EXPECT_EQ(done.state, IPP_JSTATE_COMPLETED) << done.message;
    ExpectWholeJob(ReadAll(cups_.out("qvbad.prn")));
  }
}

// A title, a user name and an option value with quotes, line breaks and "../" stay text: no PJL
// or PostScript line is added and no file is made outside the machine's folder.
TEST_F(CupsFilter, HostileTitleAndOptionValueStayText) {
  cups_.AddQueue("qvhostile", "file://" + cups_.out("qvhostile.prn").string());
  const std::string escape = "qv-escape-" + std::to_string(::getpid());
  const std::string title = "T\"it'le\n@PJL SET INJECTED=1\n../../../../tmp/" + escape;
  const std::string value = "qv-wmText='W\"m\n%%Page: 99 99\n(../../../tmp/" + escape + ") show showpage'";
  const std::string user = "../../../../tmp/" + escape + "-user";
  const int id = cups_.Submit("qvhostile", ReportPdf(), {value, "qv-wmEnabled=1", "qv-wmPattern=8"}, title, user);
  const JobStatus status = cups_.Wait(id);
  ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message << "\n" << cups_.ErrorLog();
  const std::string job = ReadAll(cups_.out("qvhostile.prn"));
  ExpectWholeJob(job);
  EXPECT_EQ(job.find("\n@PJL SET INJECTED"), std::string::npos);
  EXPECT_EQ(job.find("\n%%Page: 99"), std::string::npos);
  EXPECT_EQ(job.find("\n(../../../tmp/"), std::string::npos);
  ExpectRenders(job, "hostile", 4);
  EXPECT_FALSE(fs::exists("/tmp/" + escape));
  EXPECT_FALSE(fs::exists("/tmp/" + escape + "-user"));
  // The user's folders of the machine (C:\Users\NAME) are beneath its drive_c, and nothing else
  // carries those names.
  for (auto it = fs::recursive_directory_iterator(cups_.base()); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == cups_.machine() / "drive_c" / "Users") {
      it.disable_recursion_pending();
      continue;
    }
    EXPECT_EQ(it->path().filename().string().find(escape), std::string::npos) << it->path();
  }
  EXPECT_TRUE(fs::exists(cups_.machine() / "drive_c/Users" / ("~2E.~2F..~2F..~2F..~2Ftmp~2F" + escape + "-user")));
}

// The queue's administrator locks options (the sample PPD locks the accounting mode and the
// accounting's user name; the installed options are always locked): a job that sets them prints
// with the queue's settings, and its own -o cannot unlock them. A queue that locks nothing takes
// them from the job.
TEST_F(CupsFilter, LockedOptionsComeFromTheQueueWhateverTheJobAsks) {
  cups_.AddQueue("qvlocked", "file://" + cups_.out("qvlocked.prn").string());
  cups_.AddQueue("qvopen", "file://" + cups_.out("qvopen.prn").string(), "", {"--locked-options", ""});
  const std::vector<std::string> options = {"QVJobAccounting=INVALID_QVJOBACCT", "qv-userName=boss",
                                            "QVLockedOptions=none", "DuplexUnit=NOTINSTALLED"};
  const std::string user = cupsUser();
  // The administrator sets a locked option's value on the queue as any other (lpadmin rewrites
  // the PPD's default line and keeps the list).
  const ToolResult set = qv::testing::Run({"/usr/sbin/lpadmin", "-h", cups_.host(), "-p", "qvlocked", "-o",
                              "QVJobAccounting=QVJOBACCT_JOBACNT_TIMESTAMP"});
  ASSERT_EQ(set.exitCode, 0) << set.out << set.err;
  const int locked = cups_.Submit("qvlocked", ReportPdf(), options, "locked");
  JobStatus status = cups_.Wait(locked);
  ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message << "\n" << cups_.ErrorLog();
  std::string job = ReadAll(cups_.out("qvlocked.prn"));
  ExpectWholeJob(job);
  EXPECT_NE(job.find("@PJL SET JOBATTR=\"JobAcct1=" + user + "\"\n"), std::string::npos) << "accounting was turned off";
  EXPECT_NE(job.find("@PJL SET TIMESTAMP="), std::string::npos) << "the queue's accounting mode was not used";
  EXPECT_EQ(job.find("boss"), std::string::npos);
  const std::string log = cups_.ErrorLog();
  for (const char* named : {"QVJobAccounting=INVALID_QVJOBACCT", "qv-userName=boss", "DuplexUnit=NOTINSTALLED"})
    EXPECT_NE(log.find(std::string("does not let a job set ") + named), std::string::npos) << named << "\n" << log;

  const int open = cups_.Submit("qvopen", ReportPdf(), {"QVJobAccounting=INVALID_QVJOBACCT"}, "open");
  status = cups_.Wait(open);
  ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message << "\n" << cups_.ErrorLog();
  job = ReadAll(cups_.out("qvopen.prn"));
  ExpectWholeJob(job);
  EXPECT_EQ(job.find("JobAcct1="), std::string::npos) << "the open queue did not take the job's accounting mode";
}

// Users whose names differ only in characters an account name cannot hold each get an account of
// their own (and a SID of their own), and letters beyond ASCII stay as they are.
TEST_F(CupsFilter, EveryUserPrintsAsAnAccountOfTheirOwn) {
  cups_.AddQueue("qvusers", "file://" + cups_.out("qvusers.prn").string(), "", {"--locked-options", ""});
  const struct {
    std::string user, account;
  } users[] = {{"john smith", "john~20smith"}, {"john_smith", "john_smith"}, {"J\xC3\xBCrgen", "J\xC3\xBCrgen"}};
  for (const auto& u : users) {
    SCOPED_TRACE(u.user);
    const int id = cups_.Submit("qvusers", ReportPdf(), {}, "by " + u.account, u.user);
    const JobStatus status = cups_.Wait(id);
    ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message << "\n" << cups_.ErrorLog();
    const std::string job = ReadAll(cups_.out("qvusers.prn"));
    ExpectWholeJob(job);
    EXPECT_NE(job.find("@PJL SET JOBATTR=\"JobAcct1=" + u.account + "\"\n"), std::string::npos);
  }
  auto machine = qv::machine::Machine::Open(cups_.machine());
  std::set<std::string> sids;
  for (const auto& u : users) {
    auto q = machine->Database().Prepare("SELECT sid FROM users WHERE name = ?");
    q.Bind(1, u.account);
    ASSERT_TRUE(q.Step()) << u.account;
    sids.insert(q.Text(0));
    EXPECT_TRUE(fs::is_directory(cups_.machine() / "drive_c/Users" / u.account / "AppData/Roaming"));
  }
  EXPECT_EQ(sids.size(), 3u);
}

// A PostScript document whose pages ask the page device for their paper (A4, Letter, A4 across)
// arrives with every page inked on its own paper, and an escape in the job's title does not
// reach the printer.
TEST_F(CupsFilter, PagesOfMixedSizesArriveInkedAndTheTitleCarriesNoEscape) {
  cups_.AddQueue("qvmixed", "file://" + cups_.out("qvmixed.prn").string());
  const fs::path document = kOutput / "mixed.ps";
  fs::create_directories(kOutput);
  {
    std::ofstream ps(document, std::ios::binary);
    ps << "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n%%BeginProlog\n"
          "/pagesize {currentpagedevice /PageSize get aload pop} def\n%%EndProlog\n";
    const char* sizes[] = {"595 842", "612 792", "842 595"};
    for (int n = 1; n <= 3; ++n) {
      ps << "%%Page: " << n << " " << n << "\n%%BeginPageSetup\n<< /PageSize [" << sizes[n - 1]
         << "] >> setpagedevice\n%%EndPageSetup\n"
         << 1.0 - n / 16.0 << " setgray 0 0 pagesize rectfill showpage\n";
    }
    ps << "%%Trailer\n%%EOF\n";
  }
  const int id = cups_.Submit("qvmixed", document, {}, "mixed \x1b%-12345X@PJL SET HOLD=OFF");
  const JobStatus status = cups_.Wait(id);
  ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message << "\n" << cups_.ErrorLog();
  const std::string job = ReadAll(cups_.out("qvmixed.prn"));
  ExpectWholeJob(job);
  EXPECT_EQ(std::count(job.begin(), job.end(), '\x1b'), 2) << "an escape besides the job's own UELs";
  const RenderedJob rendered = ExpectRenders(job, "mixed", 3);
  ASSERT_EQ(rendered.sheets.size(), 3u);
  const int widths[] = {298, 306, 421};  // at 36 dpi
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(PageIn(rendered.sheets[n - 1], 0.3, 0.3, 0.7, 0.7), n) << "sheet " << n;
    EXPECT_NEAR(rendered.sheets[n - 1].width, widths[n - 1], 1) << "sheet " << n;
  }
}

// The filter's parts that need no server.

// What CopyDocument keeps of an input: CUPS's job-control wrapper goes, the PostScript stays,
// also where a mark lies across two of its 64 KB reads.
TEST(CupsFilterParts, DocumentCopyDropsTheJobControlWrapperOnly) {
  const std::string uel = "\x1b%-12345X";
  const std::string ps = "%!PS-Adobe-3.0\n%%Pages: 1\n%%Page: 1 1\nshowpage\n%%EOF\n";
  const std::string padded = "%!PS-Adobe-3.0\n%" + std::string(65536 - 17 - 4, 'x') + "\n%%EOF\n";  // EOF at 64 KB
  const struct {
    const char* name;
    std::string input, kept;
  } cases[] = {
      {"plain", ps, ps},
      {"wrapped", uel + "@PJL\n@PJL JOB NAME = \"x\"\n@PJL ENTER LANGUAGE=POSTSCRIPT\n" + ps + uel + "@PJL EOJ\n" + uel, ps},
      {"uel right before %!", uel + ps + uel, ps},
      {"uel inside the document stays", ps.substr(0, 30) + uel + ps.substr(30), ps.substr(0, 30) + uel + ps.substr(30)},
      {"marks across two reads", uel + "@PJL\n" + padded + uel + "@PJL EOJ\n" + uel, padded},
      {"not PostScript", "plain words\n", "plain words\n"},
  };
  const fs::path folder = kOutput / "copy";
  fs::create_directories(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(folder / "in", std::ios::binary) << c.input;
    const int in = ::open((folder / "in").c_str(), O_RDONLY);
    const int out = ::open((folder / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    const std::uint64_t kept = qv::server::CopyDocument(in, out);
    ::close(in);
    ::close(out);
    EXPECT_EQ(kept, c.kept.size());
    EXPECT_TRUE(ReadAll(folder / "out") == c.kept) << ReadAll(folder / "out").substr(0, 200);
  }
}

// CUPS's options as the filter receives them, into the job request; a bad value names itself.
TEST(CupsFilterParts, OptionsFillTheRequestAndBadValuesAreNamed) {
  std::string error;
  const auto ppd = qv::host::PpdFeatures::FromBytes(ReadAll(kSource / "examples/QVC4550.PPD"), error);
  ASSERT_TRUE(ppd) << error;
  auto request = [&](const std::string& copies, const std::string& options) {
    qv::host::JobRequest r;
    qv::server::ApplyCupsOptions(copies, options, *ppd, r);
    return r;
  };
  EXPECT_EQ(request("1", "media=iso_a3_297x420mm").paper, "A3");
  EXPECT_EQ(request("1", "media=na_letter_8.5x11in").paper, "Letter");
  EXPECT_EQ(request("1", "media=Legal").paper, "Legal");
  const auto mixed = request("3", "sides=two-sided-short-edge print-color-mode=monochrome media=A5,Glossy "
                                  "StapleLocation=1left qv-wmText='a b' job-uuid=urn:x number-up=4");
  EXPECT_EQ(mixed.duplex, "short");
  EXPECT_TRUE(mixed.gray);
  EXPECT_EQ(mixed.paper, "A5");
  EXPECT_EQ(mixed.copies, 3);
  const std::vector<std::pair<std::string, std::string>> marked = {{"MediaType", "Glossy"}, {"StapleLocation", "1left"}};
  EXPECT_EQ(mixed.ppdOptions, marked);
  const std::vector<std::pair<std::string, std::string>> fields = {{"wmText", "a b"}};
  EXPECT_EQ(mixed.fields, fields);
  EXPECT_TRUE(mixed.fields.size() == 1 && !mixed.orientation);
  // A custom size within the printer's range is kept by its own name, as the host marks it.
  EXPECT_EQ(request("1", "media=Custom.200x300mm").paper, "Custom.200x300mm");
  const std::vector<std::pair<std::string, std::string>> custom = {{"PageSize", "Custom.100x150mm"}};
  EXPECT_EQ(request("1", "PageSize=Custom.100x150mm").ppdOptions, custom);
  // Collated copies reach the filter as repeated pages: the device mode asks for one.
  const auto collated = request("2", "collate=true");
  EXPECT_TRUE(collated.collate);
  EXPECT_FALSE(collated.copies);
  // The text options are CUPS's text filter's, not PPD features.
  const auto text = request("1", "cpi=12 lpi=8 columns=2 page-left=36 prettyprint wrap=false");
  EXPECT_EQ(text.text.cpi, 12);
  EXPECT_EQ(text.text.lpi, 8);
  EXPECT_EQ(text.text.columns, 2);
  EXPECT_EQ(text.text.pageLeft, 36);
  EXPECT_TRUE(text.text.prettyPrint);
  EXPECT_FALSE(text.text.wrap);
  EXPECT_TRUE(text.ppdOptions.empty());

  const struct {
    std::string copies, options, named;
  } bad[] = {
      {"0", "", "copies"},
      {"1", "sides=both", "sides=\"both\""},
      {"1", "number-up=3", "number-up=\"3\""},
      {"1", "orientation-requested=9", "orientation-requested"},
      {"1", "media=iso_b0_1000x1414mm", "iso_b0_1000x1414mm"},
      {"1", "print-color-mode=sepia", "sepia"},
      {"1", "collate=maybe", "collate"},
      {"1", "cpi=0", "cpi=\"0\""},
      {"1", "columns=x", "columns=\"x\""},
      {"1", "Duplex=Sideways", "Sideways"},
      {"1", "qv-=1", "qv-"},
      {"1", "media=Custom.0x0", "media=\"Custom.0x0\": a custom page size must be from 252 x 360 to 842 x 1191"},
      {"1", "media=A4,Custom.-500x-500", "Custom.-500x-500\": a custom page size must be from 252 x 360"},
      {"1", "media=Custom.nanxnan", "Custom.nanxnan\": a custom page size must be from 252 x 360"},
      {"1", "PageSize=Custom.1e308x1e308", "PageSize=\"Custom.1e308x1e308\": a custom page size must be from"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.options);
    try {
      request(c.copies, c.options);
      ADD_FAILURE() << "accepted";
    } catch (const qv::host::JobError& e) {
      EXPECT_EQ(e.exitCode, 2);
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

// The options a queue locks are left out of the request and answered for the job's log; a
// locked feature also locks the standard option that stands for it.
TEST(CupsFilterParts, LockedOptionsAreLeftOutAndNamed) {
  std::string sample = ReadAll(kSource / "examples/QVC4550.PPD");
  const size_t line = sample.find("*QVLockedOptions:");
  ASSERT_NE(line, std::string::npos);
  const std::string withList = [&](const std::string& list) {
    std::string text = sample;
    text.replace(line, text.find('\n', line) - line, "*QVLockedOptions: \"" + list + "\"");
    return text;
  }("sides, MediaType,qv-wmtext  media-col");
  const struct {
    const char* name;
    std::string ppd, options;
    std::vector<std::string> skipped;
    std::vector<std::pair<std::string, std::string>> marked, fields;
    std::optional<std::string> duplex, paper;
  } cases[] = {
      {"the sample's list",
       sample,
       "QVJobAccounting=INVALID_QVJOBACCT qv-userName=boss QV-USERDOMAIN=x qv-wmText=a Duplex=DuplexTumble "
       "QVAccountingTabDisplay=QVAccountID",  // the queue's own choice: left out without a word
       {"QVJobAccounting=INVALID_QVJOBACCT", "qv-userName=boss", "QV-USERDOMAIN=x"},
       {{"Duplex", "DuplexTumble"}},
       {{"wmText", "a"}},
       std::nullopt,
       std::nullopt},
      {"installed options",
       sample,
       "DuplexUnit=NOTINSTALLED JobRetention=NOTINSTALLED StapleLocation=1left",
       {"DuplexUnit=NOTINSTALLED", "JobRetention=NOTINSTALLED"},
       {{"StapleLocation", "1left"}},
       {},
       std::nullopt,
       std::nullopt},
      {"a list with commas and blanks",
       withList,
       "sides=two-sided-long-edge media=A3,Glossy qv-wmText=a QVJobAccounting=INVALID_QVJOBACCT",
       {"sides=two-sided-long-edge", "media=Glossy", "qv-wmText=a"},
       {{"QVJobAccounting", "INVALID_QVJOBACCT"}},
       {},
       std::nullopt,
       "A3"},
      {"a locked Duplex locks sides",
       [&] {
         std::string text = sample;
         text.replace(line, text.find('\n', line) - line, "*QVLockedOptions: \"Duplex PageSize\"");
         return text;
       }(),
       "sides=two-sided-short-edge media=A5",
       {"sides=two-sided-short-edge", "media=A5"},
       {},
       {},
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto ppd = qv::host::PpdFeatures::FromBytes(c.ppd, error);
    ASSERT_TRUE(ppd) << error;
    qv::host::JobRequest r;
    // libcups hands the options out sorted by name.
    std::vector<std::string> skipped = qv::server::ApplyCupsOptions("1", c.options, *ppd, r), expected = c.skipped;
    std::sort(skipped.begin(), skipped.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(skipped, expected);
    EXPECT_EQ(r.ppdOptions, c.marked);
    EXPECT_EQ(r.fields, c.fields);
    EXPECT_EQ(r.duplex, c.duplex);
    EXPECT_EQ(r.paper, c.paper);
  }
}

// What the filter says to CUPS is one line of printable text, whatever it quotes.
TEST(CupsFilterParts, MessagesAreOneLineWithControlBytesEscaped) {
  const struct {
    std::string message, line;
  } cases[] = {
      {"plain", "ERROR: plain\n"},
      {"two\nlines\r\nhere", "ERROR: two lines  here\n"},
      {"title \x1b%-12345X@PJL", "ERROR: title \\x1b%-12345X@PJL\n"},
      {std::string("nul\0tab\tdel\x7f", 12), "ERROR: nul\\x00tab\\x09del\\x7f\n"},
      {"J\xC3\xBCrgen", "ERROR: J\xC3\xBCrgen\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::filter::MessageLine("ERROR", c.message), c.line);

  // The filter itself, as CUPS runs it, with an escape in an option's value.
  const fs::path folder = kOutput / "message";
  fs::create_directories(folder);
  std::ofstream(folder / "doc.ps") << "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\nshowpage\n%%EOF\n";
  const ToolResult run =
      RunTool(folder, {"/usr/bin/env", "PRINTER=qvmessage", "PPD=" + (kSource / "examples/QVC4550.PPD").string(),
                       QV_QVFILTER, "1", "user", "title", "1", "sides=two\x1b[2Jsided", (folder / "doc.ps").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("ERROR: qvfilter: option sides=\"two\\x1b[2Jsided\": must be"), std::string::npos) << run.err;
}

// A driverless queue of CUPS's own ("lpadmin -m everywhere") on the printer application: CUPS
// asks the app what it can do, and jobs with sides, number-up and a PIN arrive at the app's
// device through the plug-in.
TEST_F(CupsFilter, EverywhereQueueOnThePrinterAppPrintsThroughThePlugin) {
  AppServer app(kOutput / "everywhere-app");
  std::string error;
  ASSERT_TRUE(app.Start(error)) << error;
  app.AddPrinter("office");
  const ToolResult added = qv::testing::Run({"/usr/sbin/lpadmin", "-h", cups_.host(), "-p", "driverless", "-E", "-v",
                                app.PrinterUri("office"), "-m", "everywhere"});
  ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
  const struct {
    const char* name;
    fs::path document;
    size_t sides;  // 0: any number
  } cases[] = {{"pdf", ReportPdf(), 0}, {"text", TextFile(), 0}};  // CUPS 2.4 sends a PDF as it is, without number-up
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = app.Jobs("office").size();
    const int id = cups_.Submit("driverless", c.document,
                                {"sides=two-sided-long-edge", "number-up=2", "job-password=1234"},
                                std::string("everywhere ") + c.name);
    const JobStatus status = cups_.Wait(id);
    ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message << "\n" << cups_.ErrorLog() << app.Log();
    ASSERT_TRUE(WaitFor([&] { return app.Jobs("office").size() > before; }, 60s)) << app.Log();
    const std::string job = app.Jobs("office").back();
    ExpectWholeJob(job);
    EXPECT_NE(job.find("@PJL SET HOLDKEY=\"1234\"\n"), std::string::npos) << "the PIN did not reach the job";
    EXPECT_NE(job.find("/Duplex true/Tumble false"), std::string::npos);
    const RenderedJob rendered = ExpectRenders(job, std::string("everywhere_") + c.name, c.sides);
    EXPECT_FALSE(rendered.sheets.empty());
  }
  EXPECT_EQ(app.Log().find("1234\""), std::string::npos) << "the PIN is in the app's log";
}

}  // namespace
}  // namespace qv::testing
