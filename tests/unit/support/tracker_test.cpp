// The memory tracker as a process sees it: each test makes a machine with a tracking mode, runs
// tracker_child on it with one scenario, and reads the child's diagnostic lines, exit status
// and leak files. Built without AddressSanitizer (which replaces the allocator and catches the
// guard-page fault itself).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "support/temp_machine.h"

extern char** environ;

namespace {

using qv::machine::Hive;

constexpr const char16_t* kProfilerKey = u"SOFTWARE\\Quenvalle\\QVProfiler";

struct ChildResult {
  std::string output;
  bool exited = false;
  int exitCode = -1;
  int signal = 0;
};

ChildResult RunChild(const std::filesystem::path& machine, const std::string& scenario) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).starts_with("QV_MACHINE=")) continue;
    env.emplace_back(*e);
  }
  env.push_back("QV_MACHINE=" + machine.string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = QV_TRACKER_CHILD;
  std::vector<char*> argv{program.data(), const_cast<char*>(scenario.c_str()), nullptr};

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  ChildResult result;
  if (spawned != 0) {
    close(pipeFds[0]);
    return result;
  }
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;) result.output.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exited = WIFEXITED(status);
  result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The source line of the scalar allocation in the test module.
int ScalarAllocationLine() {
  std::ifstream source(std::string(QV_TRACKER_MODULE_SOURCE));
  std::string line;
  for (int n = 1; std::getline(source, line); ++n) {
    if (line.find("// scalar allocation") != std::string::npos) return n;
  }
  return -1;
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder, const std::string& extension) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().string().ends_with(extension)) files.push_back(entry.path());
  }
  return files;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Tracker : public ::testing::Test {
 protected:
  void SetMode(DWORD mode) {
    machine_->SetRegistryDword(Hive::LocalMachine, kProfilerKey, u"TrackMemoryAllocation", mode);
    machine_->SetRegistryString(Hive::LocalMachine, kProfilerKey, u"TrackMemoryLogLocation", u"C:\\Logs");
  }
  ChildResult Run(const std::string& scenario) { return RunChild(machine_.Root(), scenario); }
  std::filesystem::path LogFolder() { return *machine_->HostPath(u"C:\\Logs"); }

  qv::testing::TempMachine machine_;
};

TEST_F(Tracker, KeptBlockIsReportedAsALeakWithItsOriginInBothFiles) {
  SetMode(1);
  const ChildResult r = Run("keep");
  ASSERT_TRUE(r.exited) << r.output;
  const std::regex leak(
      "MemoryLeak module=\"libqvtrackermodule.so\" id=\"2\" size=\"10\" release=\"0\" function=\"TrackerModuleNew\" "
      "file=\"[^\"]*tracker_module.cpp\" line=\"" +
      std::to_string(ScalarAllocationLine()) + "\" overrun=\"0\" underrun=\"0\"\r\n");
  EXPECT_TRUE(std::regex_search(r.output, leak)) << r.output;
  EXPECT_EQ(Count(r.output, "MemoryLeak "), 1) << r.output;
  EXPECT_NE(r.output.find("Total number of allocations tracked: 2\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Total leaked size: 10\n\r\n********** Memory was leaked **********\r\n"), std::string::npos);
  EXPECT_NE(r.output.find("****!!!!****!!!!****!!!!**** Starting memory allocation tracking reporting ****"),
            std::string::npos);
  EXPECT_NE(r.output.find(" Completed memory allocation tracking reporting "), std::string::npos);

  const auto binaries = FilesIn(LogFolder(), ".mlk");
  const auto texts = FilesIn(LogFolder(), ".mlk.log");
  ASSERT_EQ(binaries.size(), 1u);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(std::regex_match(binaries[0].filename().string(),
                               std::regex("[^_]+_libqvtrackermodule\\.so_[0-9]+_20[0-9]{12}\\.mlk")))
      << binaries[0];
  const std::string record = ReadAll(binaries[0]);
  ASSERT_EQ(record.size(), 504u);
  EXPECT_EQ(static_cast<unsigned char>(record[0]), 0xAA);
  EXPECT_EQ(record[24], 2);  // id
  EXPECT_EQ(record[32], 10);  // size
  const std::string text = ReadAll(texts[0]);
  EXPECT_TRUE(text.starts_with("\r\n******* Leak Report *******\r\nMemoryLeak module=")) << text;
  EXPECT_TRUE(std::regex_search(text, leak)) << text;

  // The text file's Windows path is recorded for the user.
  auto recorded = machine_->RegistryValueOf(Hive::CurrentUser, u"Software\\Quenvalle\\XPS-Drv", u"LeakedModule");
  ASSERT_TRUE(recorded);
  const std::string path(recorded->data.begin(), recorded->data.end());
  EXPECT_TRUE(path.starts_with("C:\\Logs\\")) << path;
  EXPECT_TRUE(path.ends_with(texts[0].filename().string())) << path;
}

TEST_F(Tracker, LeakFilesGoToTheTemporaryFolderWhenTheConfiguredOneCannotBeMade) {
  SetMode(4);
  machine_->SetRegistryString(Hive::LocalMachine, kProfilerKey, u"TrackMemoryLogLocation", u"C:\\Missing\\Deeper");
  const ChildResult r = Run("keep");
  ASSERT_TRUE(r.exited) << r.output;
  EXPECT_NE(r.output.find("Logging memory leak information to:\r\nC:\\Windows\\Temp\\"), std::string::npos) << r.output;
  EXPECT_EQ(FilesIn(*machine_->HostPath(u"C:\\Windows\\Temp"), ".mlk").size(), 1u);
  EXPECT_FALSE(machine_->HostPath(u"C:\\Missing") && std::filesystem::exists(*machine_->HostPath(u"C:\\Missing")));
}

TEST_F(Tracker, RunThatReleasesEverythingEndsCleanInEveryMode) {
  for (DWORD mode : {1u, 2u, 3u, 4u, 9u}) {
    SetMode(mode);
    const ChildResult r = Run("clean");
    EXPECT_TRUE(r.exited && r.exitCode == 0) << mode << r.output;
    EXPECT_NE(r.output.find("\r\n********** Clean System **********\r\n"), std::string::npos) << mode << r.output;
    EXPECT_NE(r.output.find("Total number of allocations tracked: 2\n"), std::string::npos) << mode;
    EXPECT_EQ(r.output.find("MemoryLeak"), std::string::npos) << mode;
    EXPECT_EQ(r.output.find("MemoryAccessViolation"), std::string::npos) << mode;
    EXPECT_TRUE(FilesIn(LogFolder(), ".mlk").empty()) << mode;
  }
}

TEST_F(Tracker, DamagedGuardsAreReportedAsAccessViolations) {
  struct Case {
    DWORD mode;
    const char* scenario;
    const char* flags;
  };
  const Case cases[] = {
      {3, "overrun", "overrun=\"1\" underrun=\"0\""},
      {4, "overrun", "overrun=\"1\" underrun=\"0\""},
      {2, "overrun", "overrun=\"1\" underrun=\"0\""},
      {3, "underrun", "overrun=\"0\" underrun=\"1\""},
  };
  for (const Case& c : cases) {
    SetMode(c.mode);
    const ChildResult r = Run(c.scenario);
    ASSERT_TRUE(r.exited) << c.mode << r.output;
    const std::regex violation(std::string("MemoryAccessViolation allocPtr=\"0x[0-9A-F]+\" memHdrPtr=\"0x[0-9A-F]+\" "
                                           "module=\"libqvtrackermodule.so\" id=\"1\" size=\"10\" "
                                           "function=\"TrackerModuleNew\" file=\"[^\"]+\" line=\"[1-9][0-9]*\" ") +
                               c.flags + "\r\n");
    EXPECT_TRUE(std::regex_search(r.output, violation)) << c.mode << " " << c.scenario << "\n" << r.output;
    // The block was released all the same.
    EXPECT_NE(r.output.find("Clean System"), std::string::npos) << c.mode;
  }
}

TEST_F(Tracker, WritePastTheTrailingGuardFaultsAtOnceWithGuardPages) {
  SetMode(2);
  const ChildResult r = Run("guard-page");
  EXPECT_EQ(r.signal, SIGSEGV) << r.output;
  EXPECT_NE(r.output.find("wrote the last guard byte"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("wrote past the guard"), std::string::npos) << r.output;
}

TEST_F(Tracker, FailSizeRefusesAllocationsOfThatSizeAndAbove) {
  SetMode(3);
  machine_->SetRegistryDword(Hive::LocalMachine, kProfilerKey, u"TrackMemoryFailSize", 4096);
  const ChildResult r = Run("fail-size");
  EXPECT_NE(r.output.find("child: 4095 succeeded, 4096 failed"), std::string::npos) << r.output;
  // The plain operator raises where the nothrow one answers null.
  EXPECT_NE(r.output.find("child: plain 4095 succeeded, plain 4096 raised"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Clean System"), std::string::npos) << r.output;
}

TEST_F(Tracker, ReleasesOfForeignOrMismatchedMemoryAreRefusedAndReported) {
  SetMode(3);
  ChildResult r = Run("kind-mismatch");
  ASSERT_TRUE(r.exited) << r.output;
  EXPECT_EQ(Count(r.output, "MemoryReleaseRefused"), 1) << r.output;
  EXPECT_NE(r.output.find("kind=\"0\" reason=\"kind mismatch\""), std::string::npos) << r.output;
  // Nothing was released: the block is still there at exit.
  EXPECT_NE(r.output.find("MemoryLeak module=\"libqvtrackermodule.so\" id=\"1\" size=\"16\""), std::string::npos);

  r = Run("foreign");
  ASSERT_TRUE(r.exited && r.exitCode == 0) << r.output;
  EXPECT_NE(r.output.find("child: survived"), std::string::npos);
  EXPECT_EQ(Count(r.output, "reason=\"not a live block\""), 2) << r.output;
}

TEST_F(Tracker, BlockReleasedAfterTearDownIsReportedWithReleaseOne) {
  SetMode(1);
  const ChildResult r = Run("after-teardown");
  ASSERT_TRUE(r.exited) << r.output;
  const auto finalReport = r.output.find(" Completed memory allocation tracking reporting ");
  const auto banner = r.output.find(" Reporting releases after tear down of QVMemCollector Object ");
  const auto late = r.output.find("release=\"1\"");
  const auto done = r.output.find(" Completed reporting of releases after tear down of QVMemCollector Object ");
  ASSERT_NE(finalReport, std::string::npos) << r.output;
  ASSERT_NE(late, std::string::npos) << r.output;
  EXPECT_LT(finalReport, banner);
  EXPECT_LT(banner, late);
  EXPECT_LT(late, done);
  EXPECT_NE(done, std::string::npos);
  EXPECT_EQ(Count(r.output, "size=\"24\" release=\"0\""), 1) << r.output;  // the leak in the final report
}

TEST_F(Tracker, ActiveAllocationsAreListedOnRequest) {
  SetMode(1);
  const ChildResult r = Run("dump");
  EXPECT_EQ(Count(r.output, "MemoryInUse allocPtr=\"0x"), 2) << r.output;
  EXPECT_NE(r.output.find("2 allocations active, consuming 30 bytes\r\n"), std::string::npos) << r.output;
  EXPECT_TRUE(FilesIn(LogFolder(), ".mlk").empty());
}

TEST_F(Tracker, WithTrackingOffTheOperatorsArePlainAndNothingIsReported) {
  for (bool keyExists : {false, true}) {
    if (keyExists) SetMode(0);
    const ChildResult r = Run("plain");
    EXPECT_TRUE(r.exited && r.exitCode == 0) << r.output;
    // A new-expression of 0 bytes gets a block of its own; the tracker's function answers null.
    EXPECT_NE(r.output.find("child: new(0) gave a block, Allocate(0) gave null"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("memory allocation tracking"), std::string::npos) << r.output;
  }
}

}  // namespace
