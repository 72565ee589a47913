/*
 * Loads modules by their Windows names and follows the handles back to names, exports and
 * addresses. Two kinds take part: builtin modules registered as tables of functions, and a real
 * shared object whose bytes are copied into the temporary machine. Loads are counted, so a test
 * that loads a module frees it as often, or it would stay loaded for later tests. Refusals are
 * told apart by the last error.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kernel/builtin_modules.h"
#include "platform/kernel/module.h"
#include "platform/kernel/process.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "support/temp_machine.h"

namespace {

using qv::testing::MachineTest;

constexpr const char16_t* kDriverModule = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVTESTMOD.DLL";

// Ignores its arguments and answers 1, so the test may pass a null output pointer.
int FakeInetPton(int, const char*, void*) { return 1; }

// Reads the built shared object from the host in binary mode. A file that cannot be opened gives
// an empty vector, which shows up later as a failed load.
std::vector<BYTE> TestModuleBytes() {
  std::ifstream in(QV_TEST_MODULE_PATH, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The returned length bounds the string, so a failed query gives an empty one.
std::u16string FileNameOf(HMODULE module) {
  WCHAR buffer[MAX_PATH];
  DWORD n = GetModuleFileNameW(module, buffer, MAX_PATH);
  return std::u16string(buffer, n);
}

class ModuleTest : public MachineTest {
 protected:
  // One test changes the process image path, and others expect the starting one, so the state is
  // reset each time.
  void SetUp() override { qv::kernel::ResetProcessState(); }
  void Install(std::u16string_view windowsPath) { machine_->WriteFile(windowsPath, TestModuleBytes()); }
};

TEST_F(ModuleTest, BuiltinModulesAnswerByBareNameWithoutRegardToCase) {
  HMODULE registered = qv::kernel::RegisterBuiltinModule(u"Ws2_32.dll", {{"inet_pton", &FakeInetPton}});
  // A bare name without an extension must find the registered Ws2_32.dll, in any letter case.
  HMODULE module = LoadLibraryW(u"WS2_32");
  ASSERT_EQ(module, registered);
  EXPECT_EQ(GetModuleHandleW(u"ws2_32.DLL"), module);
  auto pton = qv::kernel::ProcAs<int (*)(int, const char*, void*)>(GetProcAddress(module, "inet_pton"));
  ASSERT_NE(pton, nullptr);
  EXPECT_EQ(pton(2, "10.0.0.1", nullptr), 1);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "inet_ntop"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // No such file was installed; a builtin module still reports a place in System32, with the
  // spelling it was registered under.
  EXPECT_EQ(FileNameOf(module), u"C:\\Windows\\System32\\Ws2_32.dll");
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleTest, LoadsASharedObjectInstalledInTheMachine) {
  Install(kDriverModule);
  // The data-file flag does not keep the exports from being found and called below.
  HMODULE module = LoadLibraryExW(u"c:\\windows\\system32\\SPOOL\\drivers\\x64\\3\\qvtestmod.dll", nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << GetLastError();
  auto answer = qv::kernel::ProcAs<int (*)()>(GetProcAddress(module, "QvTestAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // The module uses malloc, but malloc is not one of its exports.
  EXPECT_EQ(GetProcAddress(module, "malloc"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  // The answer has the spelling of the installed file, not the lower-case one used to load it.
  EXPECT_EQ(FileNameOf(module), kDriverModule);
  WCHAR shortBuffer[10];
  // Ten places hold nine characters and a terminator. The full buffer size is returned, and the
  // last error marks the cut.
  EXPECT_EQ(GetModuleFileNameW(module, shortBuffer, 10), 10u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(shortBuffer), u"C:\\Window");

  HMODULE fromAddress = nullptr;
  // Any address inside the module identifies it. The unchanged-refcount flag means no reference is
  // taken, so this call needs no FreeLibrary.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(answer), &fromAddress));
  EXPECT_EQ(fromAddress, module);
  EXPECT_EQ(GetModuleHandleW(u"QVTESTMOD.DLL"), module);
  EXPECT_EQ(qv::kernel::ModuleHostPath(module), machine_->HostPath(kDriverModule));

  // A second load is a second reference to the same module.
  EXPECT_EQ(LoadLibraryW(kDriverModule), module);
  // Two loads need two frees; the module's name is unknown only after the second.
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(u"QVTESTMOD.DLL"), nullptr);
}

TEST_F(ModuleTest, BareNamesSearchSystem32ThenTheProcessImageFolder) {
  // The file exists only beside the program image, so the search has to go on past System32.
  Install(u"C:\\Program Files\\Word\\qvapp.dll");
  qv::kernel::SetProcessImagePath(u"C:\\Program Files\\Word\\WINWORD.EXE");
  HMODULE app = LoadLibraryW(u"QVAPP");
  ASSERT_NE(app, nullptr) << GetLastError();
  EXPECT_EQ(FileNameOf(app), u"C:\\Program Files\\Word\\qvapp.dll");
  EXPECT_TRUE(FreeLibrary(app));
}

TEST_F(ModuleTest, MissingOutsideAndForeignFilesAreRefused) {
  // Begins like a Windows program but is no loadable shared object, which must be told apart from
  // a missing file.
  machine_->WriteTextFile(u"C:\\Windows\\System32\\notelf.dll", "MZ\x90");
  struct Case {
    const char16_t* name;
    DWORD error;
  } cases[] = {
      {u"nosuch.dll", ERROR_MOD_NOT_FOUND},
      {u"C:\\Windows\\nosuch.dll", ERROR_MOD_NOT_FOUND},
      {u"C:\\..\\..\\lib\\x86_64-linux-gnu\\libc.so.6", ERROR_ACCESS_DENIED},
      {u"D:\\x.dll", ERROR_PATH_NOT_FOUND},
      {u"notelf.dll", ERROR_BAD_EXE_FORMAT},
  };
  for (const auto& c : cases) {
    // Narrows the name character by character, which is enough because the names are plain ASCII.
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(ModuleTest, TheProcessAnswersItsImagePathAndOutsideModulesTheDriverFolder) {
  EXPECT_EQ(FileNameOf(nullptr), u"C:\\Windows\\System32\\notepad.exe");
  qv::kernel::SetProcessImagePath(u"C:\\Windows\\System32\\spoolsv.exe");
  EXPECT_EQ(FileNameOf(nullptr), u"C:\\Windows\\System32\\spoolsv.exe");
  EXPECT_EQ(FileNameOf(GetModuleHandleW(nullptr)), u"C:\\Windows\\System32\\spoolsv.exe");

  // This test program lies outside the machine.
  HMODULE self = nullptr;
  // A function of this test serves as an address inside the running program.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&TestModuleBytes), &self));
  // The host folder is replaced by the driver folder and the host file name is kept, so renaming
  // the test program breaks this expectation.
  EXPECT_EQ(FileNameOf(self), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\platform_tests");
}

}  // namespace
