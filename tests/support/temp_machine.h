// A fresh machine in a temporary folder, bound as the process's current machine for the
// lifetime of the fixture and removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/machine/current.h"
#include "platform/machine/machine.h"

namespace qv::testing {

class TempMachine {
 public:
  TempMachine();
  ~TempMachine();
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  qv::machine::Machine& operator*() { return *machine_; }
  qv::machine::Machine* operator->() { return machine_.get(); }
  std::shared_ptr<qv::machine::Machine> Shared() { return machine_; }
  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::shared_ptr<qv::machine::Machine> machine_;
};

// A test fixture whose every test runs on its own fresh machine.
class MachineTest : public ::testing::Test {
 protected:
  TempMachine machine_;
};

// A fresh, empty temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs work in a forked process that binds its own connection to the machine in root (as
// another program on the machine would); true when work answered true. The child ends with
// _exit, so the parent's machine and folders are left to the parent.
bool InAnotherProcess(const std::filesystem::path& root, const std::function<bool()>& work);

}  // namespace qv::testing
