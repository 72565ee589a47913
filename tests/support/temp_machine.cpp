#include "support/temp_machine.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TempMachine::TempMachine() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvmachine-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  machine_ = qv::machine::Machine::Create(root_);
  qv::machine::UseMachine(machine_);
}

TempMachine::~TempMachine() {
  if (qv::machine::CurrentMachine() == machine_) qv::machine::UseMachine(nullptr);
  machine_.reset();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

bool InAnotherProcess(const std::filesystem::path& root, const std::function<bool()>& work) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    int code = 1;
    try {
      qv::machine::UseMachine(qv::machine::Machine::Open(root));
      if (work()) code = 0;
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qv::testing
