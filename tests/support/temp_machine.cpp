#include "support/temp_machine.h"

#include <stdlib.h>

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

}  // namespace qv::testing
