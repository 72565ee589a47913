#include "support/logger.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <latch>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/environment.h"
#include "platform/kernel/process.h"
#include "support/preferences.h"
#include "support/temp_machine.h"

namespace {

using qv::machine::Hive;

constexpr const char16_t* kPreferencesKey = u"Software\\Quenvalle\\Larkspur";

// Each test gets a machine whose process environment holds only what the test sets, and
// fresh loggers made with Logger::Create. The process-wide logger (which the preferences trace
// themselves through) is made first, with logging off, so that it holds no file.
class LoggerTest : public qv::testing::MachineTest {
 protected:
  void SetUp() override {
    qv::kernel::ResetProcessEnvironment();
    SetEnvironmentVariableW(u"KTX_LOG_LEVEL", nullptr);
    SetEnvironmentVariableW(u"LogFilePath", nullptr);
    ASSERT_EQ(GetLogger(10)->Level(), -1);
  }
  void TearDown() override { qv::kernel::ResetProcessEnvironment(); }
  std::string LogText() {
    auto bytes = machine_->ReadFile(u"C:\\Logs\\test.log");
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
  void Configure(const char16_t* level) {
    machine_->WriteTextFile(u"C:\\Logs\\keep.txt", "");
    SetEnvironmentVariableW(u"LogFilePath", u"C:\\Logs\\test.log");
    SetEnvironmentVariableW(u"KTX_LOG_LEVEL", level);
  }
};

TEST_F(LoggerTest, LinesUpToTheLevelAreWrittenWithPrefixAndIndentation) {
  Configure(u"2");
  auto logger = Logger::Create(11);
  ASSERT_EQ(logger->Level(), 2);
  Log(logger.get(), 1, 1, "OEMStartDoc", 120, "Caught Exception - \"%s\"", "boom");
  Log(logger.get(), 10, 5, "Hidden", 1, "not written");
  {
    LogScope outer(1, 2, "Outer", logger.get());
    LogScope inner(1, 2, "Inner", logger.get());
    Log(logger.get(), 1, 2, nullptr, 0, "deep %d", 2);
  }
  const std::string text = LogText();
  EXPECT_TRUE(std::regex_search(text, std::regex("^\r\nLog started on [0-9-]+ [0-9:.]+\r\n"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\\[[0-9]+\\.[0-9]{3} 0x[0-9a-f]+ 1 1\\] OEMStartDoc:120 Caught "
                                                 "Exception - \"boom\"\r\n")))
      << text;
  EXPECT_EQ(text.find("not written"), std::string::npos);
  const std::regex nested("\\] \\{ Entering Outer\r\n.*\\] \t\\{ Entering Inner\r\n.*\\] \t\tdeep 2\r\n"
                          ".*\\] \tLeaving Inner \\}\r\n.*\\] Leaving Outer \\}\r\n");
  EXPECT_TRUE(std::regex_search(text, nested)) << text;
}

TEST_F(LoggerTest, OffUnlessALevelIsSetAndThenNoFileIsMade) {
  SetEnvironmentVariableW(u"LogFilePath", u"C:\\Logs\\test.log");
  auto logger = Logger::Create(11);
  EXPECT_EQ(logger->Level(), -1);
  Log(logger.get(), 1, 1, "F", 1, "nothing");
  EXPECT_FALSE(machine_->ReadFile(u"C:\\Logs\\test.log"));

  Configure(u"-1");
  auto off = Logger::Create(11);
  Log(off.get(), 1, 1, "F", 1, "nothing");
  EXPECT_EQ(LogText(), "");
}

TEST_F(LoggerTest, InvalidLevelIsReportedAndLeavesLoggingOff) {
  for (const char16_t* level : {u"7", u"-2", u"two"}) {
    Configure(level);
    ::testing::internal::CaptureStderr();
    auto logger = Logger::Create(11);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Logging level is invalid. defaults used.\n");
    EXPECT_EQ(logger->Level(), -1);
  }
}

TEST_F(LoggerTest, FileThatCannotBeOpenedFallsBackToStandardError) {
  SetEnvironmentVariableW(u"KTX_LOG_LEVEL", u"1");
  SetEnvironmentVariableW(u"LogFilePath", u"D:\\elsewhere\\x.log");
  ::testing::internal::CaptureStderr();
  auto logger = Logger::Create(0);
  Log(logger.get(), 11, 1, "Preview", 7, "launch failed");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("Can't open logfile D:\\elsewhere\\x.log, defaulting to stderr\n")) << err;
  EXPECT_TRUE(std::regex_search(err, std::regex("\\] Preview:7 launch failed\n$"))) << err;
}

TEST_F(LoggerTest, DefaultFileNameFollowsTheKindInTheCurrentDirectory) {
  machine_->SetRegistryString(Hive::CurrentUser, kPreferencesKey, u"KTX_LOG_LEVEL", u"0");
  auto preview = Logger::Create(0);
  auto kestrel = Logger::Create(11);
  EXPECT_TRUE(machine_->ReadFile(u"C:\\Windows\\System32\\qvprintpreview.log"));
  EXPECT_TRUE(machine_->ReadFile(u"C:\\Windows\\System32\\qvkestrel.log"));
}

TEST_F(LoggerTest, DepthIsPerThreadAndCappedAt37Tabs) {
  Configure(u"5");
  auto logger = Logger::Create(11);
  std::vector<std::unique_ptr<LogScope>> scopes;
  for (int i = 0; i < 40; ++i) scopes.push_back(std::make_unique<LogScope>(1, 5, "S", logger.get()));
  Log(logger.get(), 1, 5, nullptr, 0, "deepest");
  std::thread other([&] { Log(logger.get(), 1, 5, nullptr, 0, "other thread"); });
  other.join();
  scopes.clear();
  const std::string text = LogText();
  EXPECT_NE(text.find("] " + std::string(37, '\t') + "deepest\r\n"), std::string::npos);
  EXPECT_NE(text.find("] other thread\r\n"), std::string::npos);
  EXPECT_EQ(logger->Depth(GetCurrentThreadId()), 0u);
}

// Eight threads whose first LogScope comes at the same moment; exits 0 when they all got one
// and the same process-wide logger.
[[noreturn]] void EightThreadsLogFirst() {
  constexpr int kThreads = 8;
  std::array<Logger*, kThreads> seen{};
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      LogScope scope(10, 5, "FirstScope");
      seen[i] = GetLogger(10);
    });
  }
  for (auto& t : threads) t.join();
  bool same = seen[0] != nullptr;
  for (Logger* logger : seen) same = same && logger == seen[0];
  std::exit(same ? 0 : 3);
}

// The process-wide logger is made once however many threads log first together. Each round
// runs in a fresh child process (the "threadsafe" death-test style starts this test binary
// again), so the logger does not exist yet when the threads start. On a machine, as in
// production: making a logger then reads the clock setting from machine.db, which is slow
// enough for the threads to meet.
class ProcessLogger : public qv::testing::MachineTest {};

TEST_F(ProcessLogger, EightThreadsLoggingFirstAtOnceMakeItOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int round = 0; round < 3; ++round)
    EXPECT_EXIT(EightThreadsLogFirst(), ::testing::ExitedWithCode(0), "") << "round " << round;
}

TEST(AMutex, UninitialisedImplementationRefusesToLock) {
  Larkspur::AMutexImpl impl(Larkspur::AMutexImpl::kNotInitialized);
  try {
    impl.Lock();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Mutex isn't initialized");
  }
  EXPECT_THROW(impl.Unlock(), std::runtime_error);
  auto mutex = Larkspur::AMutex::Make();
  ASSERT_TRUE(mutex);
  mutex->Lock();
  mutex->Unlock();
}

TEST_F(LoggerTest, PreferencesPreferTheEnvironmentOverTheUserKey) {
  KTX::APreferencesImpl preferences;
  std::u16string value;
  EXPECT_FALSE(preferences.GetValue(u"LogFilePath", value));
  ASSERT_TRUE(preferences.SetValue(u"LogFilePath", u"C:\\Logs\\registry.log"));
  auto stored = machine_->RegistryValueOf(Hive::CurrentUser, kPreferencesKey, u"LogFilePath");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data.size(), sizeof(u"C:\\Logs\\registry.log"));  // with its terminator
  ASSERT_TRUE(preferences.GetValue(u"LogFilePath", value));
  EXPECT_EQ(value, u"C:\\Logs\\registry.log");
  SetEnvironmentVariableW(u"LogFilePath", u"C:\\Logs\\environment.log");
  ASSERT_TRUE(preferences.GetValue(u"LogFilePath", value));
  EXPECT_EQ(value, u"C:\\Logs\\environment.log");

  EXPECT_TRUE(preferences.SetPath(u"Software\\Other"));
  SetEnvironmentVariableW(u"LogFilePath", nullptr);
  EXPECT_FALSE(preferences.GetValue(u"LogFilePath", value));
  EXPECT_EQ(static_cast<KTX::APreferencesImpl*>(GetPreferences())->Path(), u"Software\\Quenvalle\\Larkspur\\");
}

}  // namespace
