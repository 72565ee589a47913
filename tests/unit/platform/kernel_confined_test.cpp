// Paths of the machine never lead out of it: links at the last component, links inside the
// machine, a folder swapped for a link while another thread opens below it, UNC and device
// paths, and the reserved device names. Each case runs with the kernel's openat2 and with the
// walk that replaces it where the kernel lacks openat2.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/kernel/confined_open.h"
#include "platform/kernel/file.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/module.h"
#include "platform/kernel/paths.h"
#include "platform/kernel/process.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/time.h"
#include "platform/machine/printer_json.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "support/temp_machine.h"

namespace {

namespace fs = std::filesystem;
using qv::testing::TempDir;
using qv::testing::TempMachine;

class ConfinedTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    qv::kernel::UseBeneathWalkForTesting(GetParam());
    qv::kernel::ResetProcessState();
    machine_->WriteTextFile(u"C:\\Data\\source.txt", "source");
  }
  void TearDown() override { qv::kernel::UseBeneathWalkForTesting(false); }

  fs::path Host(std::string_view relative) { return machine_->DriveC() / relative; }
  // Every file that appeared in the outside folder.
  std::vector<std::string> Outside() {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(outside_.Path())) names.push_back(e.path().string());
    return names;
  }
  std::string Contents(std::u16string_view path) {
    auto data = machine_->ReadFile(path);
    return data ? std::string(data->begin(), data->end()) : "<missing>";
  }

  TempMachine machine_;
  TempDir outside_;
};

INSTANTIATE_TEST_SUITE_P(Openat2AndWalk, ConfinedTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Walk" : "Openat2"; });

BOOL CreateAndClose(const char16_t* path, DWORD disposition) {
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  DWORD n = 0;
  WriteFile(h, "escaped", 7, &n, nullptr);
  CloseHandle(h);
  return TRUE;
}

struct CreatingCall {
  const char* name;
  std::function<BOOL(const char16_t*)> call;
};

const CreatingCall kCreatingCalls[] = {
    {"CreateFileW CREATE_NEW", [](const char16_t* p) { return CreateAndClose(p, CREATE_NEW); }},
    {"CreateFileW CREATE_ALWAYS", [](const char16_t* p) { return CreateAndClose(p, CREATE_ALWAYS); }},
    {"CreateFileW OPEN_ALWAYS", [](const char16_t* p) { return CreateAndClose(p, OPEN_ALWAYS); }},
    {"CopyFileW", [](const char16_t* p) { return CopyFileW(u"C:\\Data\\source.txt", p, FALSE); }},
    {"CopyFileW failIfExists", [](const char16_t* p) { return CopyFileW(u"C:\\Data\\source.txt", p, TRUE); }},
    {"MoveFileW", [](const char16_t* p) { return MoveFileW(u"C:\\Data\\source.txt", p); }},
    {"MoveFileExW replacing",
     [](const char16_t* p) { return MoveFileExW(u"C:\\Data\\source.txt", p, MOVEFILE_REPLACE_EXISTING); }},
    {"WritePrivateProfileStringW", [](const char16_t* p) { return WritePrivateProfileStringW(u"S", u"k", u"v", p); }},
    {"WritePrivateProfileStringW deleting",
     [](const char16_t* p) { return WritePrivateProfileStringW(u"S", nullptr, nullptr, p); }},
};

TEST_P(ConfinedTest, ADanglingLinkOutOfTheMachineIsNeverWrittenThrough) {
  for (const char* target : {"absolute", "relative"}) {
    for (const auto& c : kCreatingCalls) {
      SCOPED_TRACE(std::string(c.name) + " through a link with an " + target + " target");
      fs::remove(Host("Data/out.txt"));
      machine_->WriteTextFile(u"C:\\Data\\source.txt", "source");
      fs::path goal = outside_.Path() / "written.txt";
      fs::create_symlink(std::string(target) == "absolute" ? goal : fs::relative(goal, Host("Data")), Host("Data/out.txt"));
      SetLastError(0);
      EXPECT_FALSE(c.call(u"C:\\Data\\OUT.TXT"));
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
      EXPECT_EQ(Outside(), std::vector<std::string>{});
      EXPECT_TRUE(fs::is_symlink(Host("Data/out.txt")));
    }
  }
}

TEST_P(ConfinedTest, TheSetupApiAndImportedFilesAreNotWrittenThroughALink) {
  fs::create_symlink(outside_.Path() / "written.txt", Host("Data/out.txt"));
  EXPECT_THROW(machine_->WriteTextFile(u"C:\\Data\\out.txt", "x"), qv::machine::MachineError);
  nlohmann::json def = {{"printer", {{"name", "P"}, {"driver", "D"}}},
                        {"driver", {{"name", "D"}}},
                        {"files", {{"C:\\Data\\Out.txt", "escaped"}}}};
  EXPECT_THROW(qv::machine::ImportPrinterDefinition(*machine_, qv::machine::ParsePrinterDefinition(def.dump())),
               qv::machine::MachineError);
  EXPECT_EQ(Outside(), std::vector<std::string>{});
  // The undo of a failed import removes only files inside the machine, never a link's target.
  fs::remove(Host("Data/out.txt"));
  std::ofstream(outside_.Path() / "kept.txt") << "kept";
  fs::create_symlink(outside_.Path() / "kept.txt", Host("Data/kept.txt"));
  EXPECT_FALSE(machine_->RemoveFile(u"C:\\Data\\Kept.txt"));
  EXPECT_TRUE(fs::exists(outside_.Path() / "kept.txt"));
}

// Temp names are listed once and opened with O_EXCL in the folder, with no lookup of their own
// for the walk to differ in, so this runs once.
TEST(TempFiles, AreNotMadeThroughALink) {
  TempMachine machine;
  TempDir outside;
  auto files = [&] { return std::distance(fs::directory_iterator(outside.Path()), fs::directory_iterator()); };
  // Every name GetTempFileNameW may pick is a link out of the machine: none is followed.
  fs::path folder = machine->DriveC() / "T";
  fs::create_directories(folder);
  for (unsigned n = 1; n <= 0xFFFF; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "qv%04x.tmp", n);
    ASSERT_EQ(symlink((outside.Path() / name).c_str(), (folder / name).c_str()), 0);
  }
  WCHAR made[MAX_PATH];
  EXPECT_EQ(GetTempFileNameW(u"C:\\T", u"QV", 0, made), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(files(), 0);
  // A temp folder that is a link out of the machine is no folder of it.
  fs::create_directory_symlink(outside.Path(), machine->DriveC() / "Out");
  EXPECT_EQ(GetTempFileNameW(u"C:\\Out", u"QV", 0, made), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_EQ(files(), 0);
}

TEST_P(ConfinedTest, ReadsAndListingsTellNothingOfAFileOutside) {
  std::ofstream(outside_.Path() / "secret.txt") << std::string(1234, 's');
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 10);
  fs::last_write_time(outside_.Path() / "secret.txt", old);
  fs::create_symlink(outside_.Path() / "secret.txt", Host("Data/secret.txt"));
  fs::create_directory_symlink(outside_.Path(), Host("Data/out"));
  HANDLE h = CreateFileW(u"C:\\Data\\secret.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetFileAttributesW(u"C:\\Data\\out\\secret.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(CopyFileW(u"C:\\Data\\out\\secret.txt", u"C:\\Data\\copy.txt", FALSE));
  EXPECT_EQ(Contents(u"C:\\Data\\out\\secret.txt"), "<missing>");
  WCHAR text[16];
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"none", text, 16, u"C:\\Data\\secret.txt"), 4u);
  // A module outside the machine is not loaded through a link to it.
  fs::create_symlink(QV_TEST_MODULE_PATH, Host("Windows/System32/outside.dll"));
  EXPECT_EQ(LoadLibraryW(u"C:\\Windows\\System32\\outside.dll"), nullptr);
  EXPECT_EQ(LoadLibraryW(u"outside"), nullptr);

  WIN32_FIND_DATAW data;
  h = FindFirstFileW(u"C:\\Data\\secret.txt", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 0u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT);
  // The link's own time (made just now), not the target's ten years ago.
  ULONGLONG written = (ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
  FILETIME nowTime{};
  GetSystemTimeAsFileTime(&nowTime);
  ULONGLONG current = (ULONGLONG{nowTime.dwHighDateTime} << 32) | nowTime.dwLowDateTime;
  EXPECT_LT(current > written ? current - written : written - current, 36000000000ULL);  // within the hour
  FindClose(h);
  EXPECT_EQ(FindFirstFileW(u"C:\\Data\\out\\*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Links that stay inside the machine with a relative target work as before; an absolute
// target is refused even when it names a place inside, because only a relative target can be
// followed without leaving the folder the lookup started from.
TEST_P(ConfinedTest, ARelativeLinkInsideTheMachineStillWorks) {
  fs::create_directory_symlink("Data", Host("Alias"));
  fs::create_symlink("../Data/source.txt", Host("Data/../Windows/linked.txt"));
  HANDLE h = CreateFileW(u"C:\\alias\\SOURCE.TXT", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(h);
  EXPECT_EQ(Contents(u"C:\\Windows\\Linked.txt"), "source");
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u"C:\\Alias\\new.ini"));
  EXPECT_EQ(Contents(u"C:\\Data\\new.ini"), "[S]\r\nk=v\r\n");
  WIN32_FIND_DATAW data;
  h = FindFirstFileW(u"C:\\Windows\\linked.txt", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 6u);  // the file it names
  FindClose(h);
  // A dangling link to a place inside: the file is made there.
  fs::create_symlink("../Data/made.txt", Host("Windows/to-be-made.txt"));
  EXPECT_TRUE(CreateAndClose(u"C:\\Windows\\to-be-made.txt", CREATE_ALWAYS));
  EXPECT_EQ(Contents(u"C:\\Data\\made.txt"), "escaped");

  fs::create_directory_symlink(Host("Data"), Host("Absolute"));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Absolute\\source.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// One thread swaps a folder for a link out of the machine and back while another creates,
// copies to and writes INI files below it. Nothing may ever land outside.
TEST_P(ConfinedTest, AFolderSwappedForALinkDuringOpensLeadsNowhereOutside) {
  fs::create_directories(Host("Race/sub"));
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    fs::path sub = Host("Race/sub"), real = Host("Race/real");
    for (int i = 0; i < 20000 && !stop; ++i) {
      rename(sub.c_str(), real.c_str());
      symlink(outside_.Path().c_str(), sub.c_str());
      unlink(sub.c_str());
      rename(real.c_str(), sub.c_str());
    }
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int attempts = 0;
  while (std::chrono::steady_clock::now() < until && attempts < 3000) {
    ++attempts;
    CreateAndClose(u"C:\\Race\\sub\\created.txt", CREATE_ALWAYS);
    CopyFileW(u"C:\\Data\\source.txt", u"C:\\Race\\sub\\copied.txt", FALSE);
    WritePrivateProfileStringW(u"S", u"k", u"v", u"C:\\Race\\sub\\race.ini");
    DeleteFileW(u"C:\\Race\\sub\\created.txt");
  }
  stop = true;
  swapper.join();
  EXPECT_GT(attempts, 0);
  EXPECT_EQ(Outside(), std::vector<std::string>{});
}

TEST_P(ConfinedTest, UncAndObjectPathsAreRefusedAndDriveDevicePathsMapped) {
  struct Case {
    const char16_t* path;
    DWORD error;
  } cases[] = {
      {u"\\\\?\\UNC\\server\\share\\x.txt", ERROR_BAD_NETPATH},
      {u"\\\\?\\unc\\server\\share\\x.txt", ERROR_BAD_NETPATH},
      {u"\\\\.\\UNC\\server\\share\\x.txt", ERROR_BAD_NETPATH},
      {u"//?/UNC/server/share/x.txt", ERROR_BAD_NETPATH},
      {u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\x.txt", ERROR_PATH_NOT_FOUND},
      {u"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\x.txt", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qv::text::ToUtf8(c.path));
    SetLastError(0);
    EXPECT_FALSE(CopyFileW(u"C:\\Data\\source.txt", c.path, FALSE));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", c.path));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_FALSE(CreateDirectoryW(c.path, nullptr));
  }
  EXPECT_FALSE(fs::exists(Host("Windows/System32/UNC")));
  EXPECT_FALSE(fs::exists(Host("Windows/System32/GLOBALROOT")));

  EXPECT_TRUE(CopyFileW(u"C:\\Data\\source.txt", u"\\\\.\\C:\\Data\\device.txt", FALSE));
  EXPECT_EQ(Contents(u"C:\\Data\\device.txt"), "source");
}

struct DeviceCase {
  const char16_t* path;
  bool isNul;  // otherwise refused
};

constexpr DeviceCase kDevices[] = {
    {u"C:\\Data\\NUL", true},         {u"C:\\Data\\nul.txt", true},    {u"C:\\Data\\Nul .log", true},
    {u"nul", true},                   {u"\\\\.\\NUL", true},           {u"C:\\Data\\CON", false},
    {u"C:\\Data\\prn.txt", false},    {u"C:\\Data\\aux", false},       {u"C:\\Data\\COM1", false},
    {u"C:\\Data\\com9.ini", false},   {u"C:\\Data\\LPT1", false},      {u"C:\\Data\\lpt9.log", false},
};

TEST_P(ConfinedTest, ReservedDeviceNamesAreDevicesNeverFiles) {
  for (const auto& c : kDevices) {
    SCOPED_TRACE(qv::text::ToUtf8(c.path));
    HANDLE h = CreateFileW(c.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.isNul);
    if (c.isNul) {
      DWORD n = 0;
      EXPECT_TRUE(WriteFile(h, "gone", 4, &n, nullptr));
      EXPECT_EQ(n, 4u);
      char buffer[8];
      EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
      EXPECT_EQ(n, 0u);
      // Another handle on NUL is never a sharing violation.
      HANDLE second = CreateFileW(c.path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      EXPECT_NE(second, INVALID_HANDLE_VALUE);
      CloseHandle(second);
      CloseHandle(h);
      EXPECT_TRUE(CopyFileW(u"C:\\Data\\source.txt", c.path, FALSE));
      EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", c.path));
    } else {
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
      EXPECT_FALSE(CopyFileW(u"C:\\Data\\source.txt", c.path, FALSE));
      EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", c.path));
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    EXPECT_FALSE(CreateDirectoryW(c.path, nullptr));
    EXPECT_FALSE(MoveFileW(u"C:\\Data\\source.txt", c.path));
    EXPECT_THROW(machine_->WriteTextFile(c.path, "x"), qv::machine::MachineError);
  }
  // Nothing of those names was made, in C:\Data or the current directory.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Host("Data"))) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"source.txt"});
  EXPECT_FALSE(fs::exists(Host("Windows/System32/nul")));
  // Reading NUL gives an empty file.
  EXPECT_TRUE(CopyFileW(u"C:\\Data\\NUL", u"C:\\Data\\empty.txt", FALSE));
  EXPECT_EQ(Contents(u"C:\\Data\\empty.txt"), "");
}

TEST(DeviceNames, AreTheReservedNamesWithAnyExtensionAndCase) {
  using qv::kernel::DeviceName;
  const std::pair<std::u16string_view, DeviceName> cases[] = {
      {u"NUL", DeviceName::kNul},       {u"nul.tar.gz", DeviceName::kNul}, {u"NUL .txt", DeviceName::kNul},
      {u"con", DeviceName::kOther},     {u"Aux.h", DeviceName::kOther},    {u"COM7", DeviceName::kOther},
      {u"lpt1.txt", DeviceName::kOther}, {u"NULL", DeviceName::kNone},     {u"COM0", DeviceName::kNone},
      {u"COM10", DeviceName::kNone},    {u"LPT", DeviceName::kNone},       {u"CONFIG.SYS", DeviceName::kNone},
      {u"x.NUL", DeviceName::kNone},    {u"_nul", DeviceName::kNone},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(qv::kernel::DeviceNameOf(name), expected) << qv::text::ToUtf8(name);
}

}  // namespace
