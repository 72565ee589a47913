// qvfilter: the CUPS filter of queues made from our PPD. It prints the PostScript that CUPS's
// own filters made of the user's document (or a plain text, which the host lays out here)
// through the plug-in, on the queue's printer of the system machine, and writes the job stream
// to standard output for CUPS's backend.
//
//   qvfilter job-id user title copies options [file]
//
// The document is read from file or standard input; $PRINTER names the queue, $PPD its PPD.
// Messages go to standard error as "ERROR:", "INFO:" and "PAGE:" lines. Exit 0 when the job was
// sent; 1 when it failed (a bad option value, a document that cannot be printed, a machine that
// cannot be used). The job goes to standard output as it is made; a job that fails stops short
// of its end (no trailer, no closing UEL), which the printer discards.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "server/cups_options.h"
#include "server/document_input.h"
#include "host/document_input.h"
#include "host/interruption.h"
#include "host/leftovers.h"
#include "host/ppd_features.h"
#include "host/print_job.h"
#include "messages.h"
#include "platform/machine/current.h"
#include "platform/machine/tool_machine.h"
#include "platform/machine/value_json.h"
#include "platform/text/utf.h"
#include "server/system_machine.h"

// The filter loads the plug-in module, which frees with its own operators strings that the
// platform library made with the global operator new; under AddressSanitizer that pairing is
// reported as a mismatch although both sides use one heap.
extern "C" const char* qv_asan_options() { return "alloc_dealloc_mismatch=0"; }

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr const char* kCopyPrefix = "qvfilter-";

// The document's copy in the machine's folder, removed on every way out, a stop by SIGTERM
// (CUPS cancels a job so) included. It is named after the filter's process, so that the copy of
// a filter that was killed is swept by the next one.
class DocumentCopy {
 public:
  explicit DocumentCopy(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    qv::host::SweepTemporaries(folder, kCopyPrefix);
    std::string path = (folder / (qv::host::TemporaryPrefix(kCopyPrefix) + "XXXXXX")).string();
    fd_ = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd_ < 0) {
      throw std::runtime_error("cannot make the document's copy in " + folder.string() + ": " + std::strerror(errno));
    }
    path_ = path;
  }
  ~DocumentCopy() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  DocumentCopy(const DocumentCopy&) = delete;
  DocumentCopy& operator=(const DocumentCopy&) = delete;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

std::string ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw qv::host::JobError(kFailed, std::string("cannot read the PPD ") + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Where the driver files to install are: the folder $QV_DRIVER_FILES names (set by the
// administrator with SetEnv, like the machine's folder), else the build's (empty) when this is
// the build's filter, else the installed ones beside the installed module.
fs::path DriverFilesFolder() {
  if (const char* folder = std::getenv("QV_DRIVER_FILES"); folder != nullptr && *folder != 0) return folder;
  std::error_code error;
  const fs::path self = fs::canonical("/proc/self/exe", error);
  const fs::path built = fs::weakly_canonical(QV_BUILD_FILTER, error);
  return !self.empty() && self == built ? fs::path() : fs::path(QV_INSTALLED_MODULE).parent_path();
}

// One line for CUPS, written at once, whatever the message quotes (qv::filter::MessageLine).
void Report(const char* level, const std::string& message) {
  const std::string line = qv::filter::MessageLine(level, message);
  for (size_t at = 0; at < line.size();) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + at, line.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
}

// Whether the document on standard input has been read to its end.
bool gInputRead = false;

// A job that fails before its document was read still reads it to the end, so that the filters
// before this one finish normally (no broken pipe of theirs) and their messages come before the
// failure's: CUPS makes the first error line of a job its state message.
void DrainInput() {
  if (gInputRead) return;
  char block[65536];
  for (ssize_t n; (n = ::read(STDIN_FILENO, block, sizeof block)) != 0;) {
    if (n < 0 && errno != EINTR) break;
  }
  gInputRead = true;
}

int Run(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return kFailed;
  }
  gInputRead = argc == 7;  // a document named by file leaves standard input alone
  const std::string cupsJob = argv[1], user = argv[2], title = argv[3], copies = argv[4], options = argv[5];
  const std::string queueName = Env("PRINTER"), ppdPath = Env("PPD");
  if (queueName.empty() || ppdPath.empty()) {
    Report("ERROR", "qvfilter runs under CUPS: $PRINTER and $PPD name the queue and its PPD");
    return kFailed;
  }
  qv::server::Queue queue{queueName, ReadWholeFile(ppdPath.c_str()), Env("PRINTER_INFO"), Env("PRINTER_LOCATION")};

  // The options first: a bad value fails the job before anything else is done.
  std::string error;
  auto ppd = qv::host::PpdFeatures::FromBytes(queue.ppd, error);
  if (!ppd) throw qv::host::JobError(kFailed, ppdPath + ": " + error);
  qv::host::JobRequest request;
  request.printer = qv::text::FromUtf8(queue.name);
  for (const std::string& locked : qv::server::ApplyCupsOptions(copies, options, *ppd, request)) {
    Report("WARNING", "qvfilter: the queue does not let a job set " + locked + "; its own setting is used");
  }
  request.title = qv::text::FromUtf8(title);
  request.user = qv::text::FromUtf8(user);
  if (const std::string host = qv::server::CupsOption(options, "job-originating-host-name"); !host.empty()) {
    request.machineName = u"\\\\" + qv::text::FromUtf8(host);
  }

  const fs::path folder = qv::server::SystemMachineFolder();
  qv::server::MakeSystemMachineFolder(folder);

  // PostScript is read by the job as CUPS's filters before this one make it (once, unless the
  // job needs its pages in another order). Anything else (a plain text, whose layout reads it
  // twice, or input of a type CUPS did not name) is copied first, without the machine's lock,
  // and told by its content.
  const std::string_view type = Env("CONTENT_TYPE");
  const bool postScript = type == "application/vnd.cups-postscript" || type == "application/postscript";
  std::optional<DocumentCopy> document;
  if (!postScript) {
    document.emplace(folder / "incoming");
    int in = STDIN_FILENO;
    if (argc == 7) {
      in = ::open(argv[6], O_RDONLY | O_CLOEXEC);
      if (in < 0) throw qv::host::JobError(kFailed, std::string("cannot read the document ") + argv[6]);
    }
    try {
      qv::server::CopyDocument(in, document->fd());
    } catch (...) {
      if (in != STDIN_FILENO) ::close(in);
      throw;
    }
    if (in != STDIN_FILENO) ::close(in);
    gInputRead = true;
    request.documentPath = document->path();
  } else {
    request.documentPath = argc == 7 ? argv[6] : "/dev/stdin";
  }

  // The machine is set up, and the job started as its user, under the machine's lock; the lock
  // is let go at the first page, when the device mode and the job's header have been made.
  auto lock = std::make_unique<qv::server::MachineLock>(folder);
  auto machine = qv::server::PrepareSystemMachine(folder, queue, DriverFilesFolder());
  qv::server::UseJobUser(*machine, user);
  // A plain text comes here as it is (the PPD's text/plain filter line): the host lays it out on
  // the queue's paper with the job's text options, as qvprint does.
  std::optional<qv::host::PreparedDocument> text;
  if (document && qv::host::DetectDocumentKind(document->path()) == qv::host::DocumentKind::kText) {
    qv::server::ApplyTextPlacement(options, *ppd, request);
    text.emplace(qv::host::PrepareDocument(document->path(), qv::host::PaperOf(request), request.text, title));
    for (const std::string& warning : text->warnings()) Report("WARNING", "qvfilter: " + warning);
    request.documentPath = text->path();
  }
  const int perPage = request.copies.value_or(1);
  request.progress = [perPage, &lock](int done, int) {
    lock.reset();
    std::fprintf(stderr, "PAGE: %d %d\n", done, perPage);
  };

  // The job goes to standard output as it is made; a job that fails stops short of its end.
  std::uint64_t sent = 0;
  request.output = qv::server::DescriptorOutput(STDOUT_FILENO, sent);
  const qv::host::JobResult result = qv::host::PrintDocument(request);
  gInputRead = true;
  lock.reset();
  Report("INFO", "CUPS job " + cupsJob + " printed through the plug-in as job " + std::to_string(result.jobId) + " of " +
                     queue.name + ": " + std::to_string(result.pages) + " pages on " + std::to_string(result.sheets) +
                     " sheets");
  qv::server::RemoveSpooledJob(*machine, result.jobId);
  std::fprintf(stderr, "DEBUG: qvfilter sent %llu bytes\n", static_cast<unsigned long long>(sent));
  return 0;
}

}  // namespace

// A filter that a signal stopped (CUPS cancelling the job) has cleaned up on its way here: the
// spooler job aborted, the document's copy removed. It says so, whatever error the stop
// surfaced as, and does not wait for input that nobody will send.
bool ReportedInterruption() {
  const int number = qv::host::InterruptionSignal();
  if (number == 0) return false;
  Report("ERROR", "qvfilter: stopped by " + qv::host::SignalName(number) + "; the job was not sent to its end");
  return true;
}

int main(int argc, char** argv) {
  std::setbuf(stderr, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  qv::host::HandleInterruptions();
  try {
    return Run(argc, argv);
  } catch (const qv::host::JobError& e) {
    if (ReportedInterruption()) return kFailed;
    DrainInput();
    Report("ERROR", std::string("qvfilter: ") + e.what());
  } catch (const qv::machine::MachineError& e) {
    if (ReportedInterruption()) return kFailed;
    DrainInput();
    Report("ERROR", std::string("qvfilter: the system machine: ") + e.what());
    if (const std::string advice = qv::machine::MachineAdvice(e); !advice.empty()) Report("INFO", advice);
  } catch (const std::exception& e) {
    if (ReportedInterruption()) return kFailed;
    DrainInput();
    Report("ERROR", std::string("qvfilter: ") + e.what());
  }
  return kFailed;
}
