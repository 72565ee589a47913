#include "host/ghostscript.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/interruption.h"
#include "host/leftovers.h"
#include "host/print_job.h"
#include "host/spill_buffer.h"

extern char** environ;

namespace qv::host {

namespace {

// A folder of its own for Ghostscript's temporary files ($TMPDIR of the child), removed with
// what is in it however Ghostscript ends: ps2write leaves its gs_* files behind when it is
// stopped. Named after this process, so that what a killed run left is swept at the next start.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (TemporaryFolder() / (TemporaryPrefix("qvprint-") + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw JobError(1, "cannot make a temporary folder in " + TemporaryFolder().string() + ": " + std::strerror(errno));
    }
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The process's environment with TMPDIR set to the folder.
std::vector<std::string> EnvironmentWithTemporaryFolder(const std::string& folder) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::strncmp(*variable, "TMPDIR=", 7) != 0) variables.emplace_back(*variable);
  }
  variables.push_back("TMPDIR=" + folder);
  return variables;
}

}  // namespace

int RunGhostscript(const std::vector<std::string>& args, std::string& messages) {
  ThrowIfInterrupted();
  const ScratchFolder scratch;
  std::vector<std::string> variables = EnvironmentWithTemporaryFolder(scratch.path());
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw JobError(1, std::string("cannot make a pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  std::vector<char*> argv;
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    throw JobError(1, std::string("cannot run Ghostscript (gs): ") + std::strerror(spawned));
  }
  SetInterruptibleChild(pid);
  // A stop ends Ghostscript, which closes the pipe; the wait below then collects it.
  bool stopping = false;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) messages.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR) break;
    if (!stopping && InterruptionSignal() != 0) {
      kill(pid, SIGTERM);
      stopping = true;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  SetInterruptibleChild(0);
  ThrowIfInterrupted();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Ghostscript's reason: its error lines ("**** This file requires a password for access.",
// "Error: /syntaxerror in ..."), without the banner and the stack dumps, joined; its exit code
// when it gave none.
std::string GhostscriptReason(const std::string& messages, int exitCode) {
  std::string reason;
  size_t start = 0;
  while (start < messages.size()) {
    size_t end = messages.find('\n', start);
    if (end == std::string::npos) end = messages.size();
    std::string line = messages.substr(start, end - start);
    start = end + 1;
    line.erase(0, line.find_first_not_of(" \t"));
    if (line.rfind("****", 0) != 0 && line.rfind("Error:", 0) != 0) continue;
    line.erase(0, line.find_first_not_of(" *"));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    if (!reason.empty()) reason += reason.back() == '.' ? " " : "; ";
    reason += line;
  }
  return reason.empty() ? "Ghostscript ended with exit code " + std::to_string(exitCode) : reason;
}

class GhostscriptPipe::Scratch : public ScratchFolder {};

GhostscriptPipe::GhostscriptPipe(const std::vector<std::string>& args) {
  ThrowIfInterrupted();
  scratch_ = std::make_unique<Scratch>();
  std::vector<std::string> variables = EnvironmentWithTemporaryFolder(scratch_->path());
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  messages_ = UnnamedTemporaryFile();
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw JobError(1, std::string("cannot make a pipe: ") + std::strerror(errno));
  output_ = qv::kernel::UniqueFd(pipeFds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, messages_.Get(), 2);
  // A closed pipe ends Ghostscript, whatever this process ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pipeFds[1]);
  if (spawned != 0) {
    pid_ = 0;
    throw JobError(1, std::string("cannot run Ghostscript (gs): ") + std::strerror(spawned));
  }
  SetInterruptibleChild(pid_);
}

GhostscriptPipe::~GhostscriptPipe() {
  if (pid_ == 0) return;
  kill(pid_, SIGTERM);
  output_ = qv::kernel::UniqueFd();
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  SetInterruptibleChild(0);
}

std::string GhostscriptPipe::path() const { return "/dev/fd/" + std::to_string(output_.Get()); }

int GhostscriptPipe::Wait(std::string& messages) {
  if (pid_ == 0) return 0;
  // What the job did not read (it stopped early) is passed over, so Ghostscript can end.
  char buffer[4096];
  for (ssize_t n; (n = read(output_.Get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno != EINTR) break;
    if (n < 0) ThrowIfInterrupted();
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = 0;
  SetInterruptibleChild(0);
  for (off_t at = 0;;) {
    const ssize_t n = pread(messages_.Get(), buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    messages.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  ThrowIfInterrupted();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int PdfPageCount(const std::string& absolutePath) {
  // The path goes in as a string parameter, so no character of it is read as PostScript; the
  // interpreter may read that one file.
  std::string messages;
  const int code = RunGhostscript({"gs", "-q", "-dNODISPLAY", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                   "--permit-file-read=" + absolutePath, "-sQVPdfFile=" + absolutePath, "-c",
                                   "QVPdfFile (r) file runpdfbegin pdfpagecount (QVPAGES=) print = flush quit"},
                                  messages);
  const size_t at = messages.find("QVPAGES=");
  if (code != 0 || at == std::string::npos) return -1;
  char* end = nullptr;
  const long pages = std::strtol(messages.c_str() + at + 8, &end, 10);
  return end == messages.c_str() + at + 8 || pages < 0 ? -1 : static_cast<int>(pages);
}

}  // namespace qv::host
