#include "tool_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "support/run_tool.h"

extern char** environ;

namespace qv::testing {

namespace fs = std::filesystem;

ToolProcess::ToolProcess(const fs::path& scratch, std::vector<std::string> args) : scratch_(scratch) {
  fs::create_directories(scratch);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = (scratch / "stdout").string(), err = (scratch / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

ToolProcess::~ToolProcess() {
  if (pid_ > 0 && exitCode_ < 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

void ToolProcess::Signal(int number) const {
  if (pid_ > 0 && exitCode_ < 0) kill(pid_, number);
}

int ToolProcess::Wait(std::chrono::seconds limit) {
  if (pid_ <= 0 || exitCode_ >= 0) return exitCode_;
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exitCode_;
}

std::string ToolProcess::Out() const { return ReadAll(scratch_ / "stdout"); }
std::string ToolProcess::Err() const { return ReadAll(scratch_ / "stderr"); }

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool AnyProcessMentions(const std::string& text) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = ReadAll(entry.path() / "cmdline");
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

void WriteLargeDocument(const fs::path& file, int pages, size_t bytesPerPage) {
  std::ofstream out(file, std::ios::binary);
  out << "%!PS-Adobe-3.0\n%%Pages: " << pages << "\n%%EndComments\n%%BeginProlog\n%%EndProlog\n";
  const std::string filler = "% filler that the job carries from the document to the printer unchanged .....\n";
  for (int page = 1; page <= pages; ++page) {
    out << "%%Page: " << page << " " << page << "\n/Courier findfont 12 scalefont setfont 72 720 moveto (Page "
        << page << ") show\n";
    for (size_t written = 0; written < bytesPerPage; written += filler.size()) out << filler;
    out << "showpage\n";
  }
  out << "%%Trailer\n%%EOF\n";
}

}  // namespace qv::testing
