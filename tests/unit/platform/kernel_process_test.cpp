// Pipes, handle information and CreateProcessW.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/kernel/file.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/pipe.h"
#include "platform/kernel/process_creation.h"
#include "platform/win/errors.h"
#include "platform/text/utf.h"
#include "platform/win/last_error.h"
#include "support/temp_machine.h"

namespace {

// Starts real child processes from a program placed in the temporary machine. A child reports
// through files in its own folder, so the tests wait for those files instead of for the process.
class ProcessTest : public qv::testing::MachineTest {
 protected:
  // The stand-in program at C:\Tools\app.exe; it writes what it saw beside itself.
  void InstallProgram() {
    std::ifstream in(QV_PREVIEW_APP_FIXTURE, std::ios::binary);
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    machine_->WriteFile(u"C:\\Tools\\app.exe", bytes);
    // The execute bit is needed to start the program: notes.txt below lacks it and is refused with
    // ERROR_ACCESS_DENIED.
    chmod(machine_->HostPath(u"C:\\Tools\\app.exe")->c_str(), 0700);
  }
  std::optional<std::string> Seen(const char* name) {
    auto path = machine_.Root() / "drive_c" / "Tools" / name;
    // The child runs on its own, so its file may come late. The wait is up to 500 rounds of 10 ms,
    // about five seconds, and then the answer is nullopt.
    for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!std::filesystem::exists(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Starts the command line with the handle as standard input; answers the last error on failure.
  DWORD Start(std::u16string commandLine, HANDLE input = nullptr) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // With this flag the handle fields are used, so a null hStdInput means that no input is given.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    PROCESS_INFORMATION info{};
    // The program name is null, so it is taken from the command line. That text is passed as a
    // writable buffer, which is why this method takes its string by value.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
      return GetLastError();
    EXPECT_NE(info.dwProcessId, 0u);
    // Closing these handles only gives up the parent's hold; the child keeps running.
    EXPECT_TRUE(CloseHandle(info.hProcess));
    EXPECT_TRUE(CloseHandle(info.hThread));
    return ERROR_SUCCESS;
  }
};

TEST_F(ProcessTest, APipeCarriesBytesAndEndsWhenItsWriteEndCloses) {
  // TRUE makes both ends of the pipe inheritable from the start.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 0));
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(write, &flags));
  EXPECT_EQ(flags, HANDLE_FLAG_INHERIT);
  // The second argument selects the bits to change and the third gives their new values, so this
  // clears the inherit bit alone.
  ASSERT_TRUE(SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0));
  ASSERT_TRUE(GetHandleInformation(write, &flags));
  EXPECT_EQ(flags, 0u);
  // 0x4 is neither of the two known flags, and an unknown bit in the mask is refused.
  EXPECT_FALSE(SetHandleInformation(write, 0x4, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  DWORD done = 0;
  ASSERT_TRUE(WriteFile(write, "abc", 3, &done, nullptr));
  char buffer[8] = {};
  ASSERT_TRUE(ReadFile(read, buffer, 3, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "abc");
  EXPECT_FALSE(ReadFile(write, buffer, 1, &done, nullptr)) << "the write end does not read";

  // A protected handle is not closed until it is unprotected.
  ASSERT_TRUE(SetHandleInformation(write, HANDLE_FLAG_PROTECT_FROM_CLOSE, HANDLE_FLAG_PROTECT_FROM_CLOSE));
  EXPECT_FALSE(CloseHandle(write));
  ASSERT_TRUE(SetHandleInformation(write, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0));
  ASSERT_TRUE(CloseHandle(write));
  // With the write end closed, the read succeeds with zero bytes, as at the end of a file.
  ASSERT_TRUE(ReadFile(read, buffer, 1, &done, nullptr));
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(CloseHandle(read));
  EXPECT_FALSE(GetHandleInformation(read, &flags));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ProcessTest, TheCommandLineIsSplitByThePlatformsRulesAndNoShellReadsIt) {
  InstallProgram();
  // Covers the quoting rules: quotes group "b c", \" stands for a quote, and the two backslashes
  // before the closing quote become one. The shell characters are ordinary text, split only at the
  // space.
  ASSERT_EQ(Start(uR"("C:\Tools\app.exe" a "b c" d\"e "f\\" $(touch x);id)"), ERROR_SUCCESS);
  auto args = Seen("args.bin");
  ASSERT_TRUE(args);
  // Arguments are joined by zero bytes, so the length must be given: 2 + 4 + 4 + 3 + 8 + 6 = 27.
  EXPECT_EQ(*args, std::string("a\0b c\0d\"e\0f\\\0$(touch\0x);id\0", 27));
  // A file named x would mean that a shell had run the touch command.
  EXPECT_FALSE(std::filesystem::exists(machine_.Root() / "drive_c" / "Tools" / "x"));
  // Without an input handle the child reads the null device: its input ends at once.
  EXPECT_EQ(Seen("eof.txt"), "0");
}

TEST_F(ProcessTest, AnInputHandleReachesTheChildOnlyWhenInheritable) {
  InstallProgram();
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 0));
  // Takes inheritance from the read end only, after the pipe was made with it on both.
  ASSERT_TRUE(SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0));
  // The pipe's write end is still open here, yet the child's input has ended: it got no pipe.
  ASSERT_EQ(Start(uR"(C:\Tools\app.exe)", read), ERROR_SUCCESS);
  EXPECT_EQ(Seen("eof.txt"), "0");
  CloseHandle(read);
  CloseHandle(write);
}

TEST_F(ProcessTest, ProgramsThatCannotBeStartedAnswerTheirErrors) {
  machine_->WriteTextFile(u"C:\\Tools\\notes.txt", "plain text");
  machine_->WriteTextFile(u"C:\\Tools\\text.exe", "plain text, marked executable");
  // Makes text.exe executable so that its refusal comes from its content, not from its permissions
  // as with notes.txt.
  chmod(machine_->HostPath(u"C:\\Tools\\text.exe")->c_str(), 0700);
  struct Case {
    std::u16string_view commandLine;
    DWORD error;
  };
  const Case cases[] = {
      {uR"("\" -x)", ERROR_ACCESS_DENIED},  // a folder (the root)
      {uR"("C:\Tools\none.exe")", ERROR_FILE_NOT_FOUND},
      {uR"("C:\Gone\none.exe")", ERROR_PATH_NOT_FOUND},
      {uR"(C:\Tools\notes.txt)", ERROR_ACCESS_DENIED},
      {uR"(C:\Tools\text.exe)", ERROR_BAD_EXE_FORMAT},
      {uR"(D:\elsewhere.exe)", ERROR_PATH_NOT_FOUND},
  };
  // Each command line is copied, since Start needs a string it can hand over for writing.
  for (const Case& c : cases) EXPECT_EQ(Start(std::u16string(c.commandLine)), c.error) << qv::text::ToUtf8(c.commandLine);
}

}  // namespace
