/*
 * Opens the machine that command-line tools use and checks where it comes from: with no folder
 * named, one is made under the user's data directory and reused; a named folder must already hold
 * one. ScopedEnv steers the choice through environment variables.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/machine/current.h"
#include "platform/machine/tool_machine.h"
#include "support/temp_machine.h"

namespace {

using qv::machine::MachineError;
using qv::machine::OpenToolMachine;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // Each ScopedEnv is declared after its TempDir and so destroyed first, which clears the current
  // machine while the directory object still exists.
  ~ScopedEnv() {
    old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_);
    qv::machine::UseMachine(nullptr);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ToolMachine, PerUserMachineIsMadeOnceWithTheSamplePrinter) {
  qv::testing::TempDir data;
  ScopedEnv xdg("XDG_DATA_HOME", data.Path().c_str());
  ScopedEnv env("QV_MACHINE", nullptr);
  auto first = OpenToolMachine("");
  EXPECT_EQ(first->Root(), data.Path() / "qv" / "machine");
  EXPECT_TRUE(first->PrinterData(u"QV C4550 PS", u"", u"QVModelName"));
  first->SetPrinterData(u"QV C4550 PS", u"", u"Marker", 4, qv::machine::EncodeDword(5));
  auto second = OpenToolMachine("");  // opened again, not made anew
  // Marker was written through the first machine, so finding it shows that the stored data was
  // reused.
  EXPECT_TRUE(second->PrinterData(u"QV C4550 PS", u"", u"Marker"));
  EXPECT_EQ(qv::machine::CurrentMachine(), second);
}

TEST(ToolMachine, NamedFoldersMustAlreadyHoldAMachine) {
  qv::testing::TempDir dir;
  ScopedEnv env("QV_MACHINE", dir.Path().c_str());
  // The folder is named once by the variable and once by the argument; neither attempt may leave a
  // database behind.
  EXPECT_THROW(OpenToolMachine(""), MachineError);
  EXPECT_THROW(OpenToolMachine(dir.Path().string()), MachineError);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "machine.db"));
}

}  // namespace
