#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/text/utf.h"
#include "support/temp_machine.h"

namespace {

using qv::machine::Hive;

TEST(CommandLineTest, SplitsAsThePlatformDoes) {
  struct Case {
    std::u16string_view line;
    std::vector<std::u16string> args;
  };
  const Case cases[] = {
      {u"", {}},
      {uR"("C:\Program Files\Browser\browser.exe" -osint -url "%1")",
       {uR"(C:\Program Files\Browser\browser.exe)", u"-osint", u"-url", u"%1"}},
      {uR"(C:\b.exe %1)", {uR"(C:\b.exe)", u"%1"}},
      {uR"(C:\dir\b.exe "a b" c\\d "e\"f" g\\\"h "i""j")",
       {uR"(C:\dir\b.exe)", u"a b", uR"(c\\d)", u"e\"f", uR"(g\"h)", u"i\"j"}},
      {uR"(  "C:\x.exe"  "" tail)", {uR"(C:\x.exe)", u"", u"tail"}},
  };
  for (const Case& c : cases) EXPECT_EQ(qv::shell::SplitCommandLine(c.line), c.args) << qv::text::ToUtf8(c.line);
}

class ShellExecuteTest : public qv::testing::MachineTest {
 protected:
  // A stand-in browser that writes each argument it got on a line of its own.
  void InstallBrowser(std::u16string_view command) {
    machine_->WriteTextFile(u"C:\\Tools\\browser.sh",
                            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/seen.tmp\"\n"
                            "mv \"$(dirname \"$0\")/seen.tmp\" \"$(dirname \"$0\")/seen.txt\"\n");
    chmod(machine_->HostPath(u"C:\\Tools\\browser.sh")->c_str(), 0700);
    machine_->SetRegistryString(Hive::ClassesRoot, u"http\\shell\\open\\command", u"", command);
  }
  std::string Seen() {
    auto path = machine_.Root() / "drive_c" / "Tools" / "seen.txt";
    for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

INT_PTR Code(HINSTANCE answer) { return reinterpret_cast<INT_PTR>(answer); }

TEST_F(ShellExecuteTest, RunsTheRegisteredProgramWithTheAddressAsOneArgument) {
  InstallBrowser(uR"("C:\Tools\browser.sh" --new-window "%1")");
  // Shell syntax in an address reaches the browser as text and runs nothing.
  const char16_t* address = u"http://printer.local/a b;touch${IFS}x$(id)'\"&c=1";
  EXPECT_GT(Code(ShellExecuteW(nullptr, u"open", address, nullptr, nullptr, SW_SHOWNORMAL)), 32);
  EXPECT_EQ(Seen(), "--new-window\nhttp://printer.local/a b;touch${IFS}x$(id)'\"&c=1\n");
  EXPECT_FALSE(std::filesystem::exists(machine_.Root() / "drive_c" / "Tools" / "x"));
}

TEST_F(ShellExecuteTest, ACommandWithoutPlaceholderGetsTheAddressLast) {
  InstallBrowser(uR"(C:\Tools\browser.sh -private)");
  EXPECT_GT(Code(ShellExecuteW(nullptr, nullptr, u"http://10.0.0.5", nullptr, nullptr, SW_SHOWNORMAL)), 32);
  EXPECT_EQ(Seen(), "-private\nhttp://10.0.0.5\n");
}

std::size_t ThreadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

TEST_F(ShellExecuteTest, LeavesNoThreadAndNothingToReap) {
  // A browser that stays until the test lets it go.
  machine_->WriteTextFile(u"C:\\Tools\\wait.sh",
                          "#!/bin/sh\nd=\"$(dirname \"$0\")\"\nwhile [ ! -e \"$d/go\" ]; do sleep 0.01; done\n"
                          "printf '%s\\n' \"$1\" > \"$d/seen.tmp\"\nmv \"$d/seen.tmp\" \"$d/seen.txt\"\n");
  chmod(machine_->HostPath(u"C:\\Tools\\wait.sh")->c_str(), 0700);
  machine_->SetRegistryString(Hive::ClassesRoot, u"http\\shell\\open\\command", u"", uR"(C:\Tools\wait.sh "%1")");
  const std::size_t threads = ThreadCount();
  EXPECT_GT(Code(ShellExecuteW(nullptr, u"open", u"http://10.0.0.5", nullptr, nullptr, SW_SHOWNORMAL)), 32);
  EXPECT_EQ(ThreadCount(), threads);
  // The browser is still running, yet it is no child of this process: nothing is left to
  // reap, now or when it ends.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  std::ofstream(machine_.Root() / "drive_c" / "Tools" / "go").put('1');
  EXPECT_EQ(Seen(), "http://10.0.0.5\n");
}

TEST_F(ShellExecuteTest, FailuresAnswerTheirCodes) {
  EXPECT_EQ(Code(ShellExecuteW(nullptr, u"open", u"http://10.0.0.5", nullptr, nullptr, SW_SHOWNORMAL)),
            SE_ERR_NOASSOC);
  InstallBrowser(uR"("C:\Tools\browser.sh" "%1")");
  EXPECT_EQ(Code(ShellExecuteW(nullptr, u"print", u"http://10.0.0.5", nullptr, nullptr, SW_SHOWNORMAL)),
            SE_ERR_NOASSOC);
  EXPECT_EQ(Code(ShellExecuteW(nullptr, u"open", u"C:\\Tools\\browser.sh", nullptr, nullptr, SW_SHOWNORMAL)),
            SE_ERR_NOASSOC);
  machine_->SetRegistryString(Hive::ClassesRoot, u"http\\shell\\open\\command", u"", uR"("C:\Gone\b.exe" "%1")");
  EXPECT_EQ(Code(ShellExecuteW(nullptr, u"open", u"http://10.0.0.5", nullptr, nullptr, SW_SHOWNORMAL)), SE_ERR_FNF);
}

}  // namespace
