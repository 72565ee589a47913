#include <gtest/gtest.h>

#include <fstream>

#include "platform/kernel/paths.h"
#include "platform/machine/machine.h"
#include "platform/win/errors.h"
#include "support/temp_machine.h"

namespace {

using qv::machine::Hive;
using qv::machine::Machine;
using qv::machine::MachineError;
using qv::testing::MachineTest;
using qv::testing::TempDir;

TEST_F(MachineTest, RegistryValuesAreFoundWithoutRegardToCase) {
  machine_->SetRegistryDword(Hive::LocalMachine, u"SOFTWARE\\Quenvalle\\Driver", u"MemoryTracking", 3);
  auto v = machine_->RegistryValueOf(Hive::LocalMachine, u"software\\QUENVALLE\\driver", u"memorytracking");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, 4u);
  EXPECT_EQ(v->data, (std::vector<BYTE>{3, 0, 0, 0}));
}

TEST_F(MachineTest, CurrentUserHiveIsTheUsersKeyOfTheCurrentSid) {
  machine_->SetCurrentUser({u"bob", u"CORP", u"S-1-5-21-1-2-3-1105", 1});
  machine_->SetRegistryString(Hive::CurrentUser, u"Software\\Quenvalle", u"X", u"y");
  EXPECT_TRUE(machine_->RegistryValueOf(Hive::Users, u"S-1-5-21-1-2-3-1105\\Software\\Quenvalle", u"X"));
}

TEST_F(MachineTest, VolatileKeysVanishAtRestartAndLastingKeysStay) {
  machine_->CreateRegistryKey(Hive::CurrentUser, u"Volatile\\Presets", true);
  machine_->SetRegistryString(Hive::CurrentUser, u"Lasting", u"a", u"b");
  EXPECT_THROW(machine_->CreateRegistryKey(Hive::CurrentUser, u"Volatile\\Presets\\Child", false), MachineError);
  machine_->Restart();
  EXPECT_FALSE(machine_->RegistryKeyExists(Hive::CurrentUser, u"Volatile"));
  EXPECT_TRUE(machine_->RegistryValueOf(Hive::CurrentUser, u"Lasting", u"a"));
}

TEST_F(MachineTest, PrinterDataLivesInThePrintersOwnKey) {
  machine_->AddPrinter({.name = u"QV C4550", .port = u"IP_10.0.0.5", .driver = u"QV C4550 PS"});
  machine_->SetPrinterData(u"qv c4550", u"", u"QVPassthrough", 4, qv::machine::EncodeDword(1));
  auto v = machine_->RegistryValueOf(
      Hive::LocalMachine, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\QV C4550\\PrinterDriverData",
      u"QVPassthrough");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->data[0], 1);
  EXPECT_THROW(machine_->SetPrinterData(u"missing", u"", u"x", 4, qv::machine::EncodeDword(1)), MachineError);
}

TEST_F(MachineTest, FilesAreFoundWithoutRegardToCase) {
  machine_->WriteTextFile(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVDRV.INI", "[ComponentFiles]\n");
  auto data = machine_->ReadFile(u"c:/windows/SYSTEM32/Spool/DRIVERS/X64/3/qvdrv.ini");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->size(), 17u);
}

TEST(MachineOpen, RefusesAFolderThatIsNoMachineAndADamagedDatabase) {
  TempDir dir;
  EXPECT_THROW(Machine::Open(dir.Path()), MachineError);
  std::ofstream(dir.Path() / "machine.db") << "this is not a database, it is a text file of some length";
  EXPECT_THROW(Machine::Open(dir.Path()), MachineError);
}

TEST(MachineOpen, SeesWritesOfAnotherConnection) {
  TempDir dir;
  auto a = Machine::Create(dir.Path() / "m");
  auto b = Machine::Open(dir.Path() / "m");
  a->SetRegistryDword(Hive::LocalMachine, u"SOFTWARE\\X", u"n", 7);
  auto v = b->RegistryValueOf(Hive::LocalMachine, u"SOFTWARE\\X", u"n");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->data[0], 7);
  EXPECT_THROW(Machine::Create(dir.Path() / "m"), MachineError);
}

struct PathCase {
  std::u16string_view path;
  std::u16string_view normal;  // empty: refused
  DWORD error;
};

constexpr PathCase kPaths[] = {
    {u"C:\\Windows\\Temp\\a.txt", u"C:\\Windows\\Temp\\a.txt", 0},
    {u"c:/windows/temp/../temp/./a.txt", u"C:\\windows\\temp\\a.txt", 0},
    {u"\\\\?\\C:\\x", u"C:\\x", 0},
    {u"\\\\.\\C:\\x", u"C:\\x", 0},
    {u"\\\\.\\nul", u"C:\\nul", 0},
    {u"\\\\?\\UNC\\server\\share\\f", u"", ERROR_BAD_NETPATH},
    {u"\\\\?\\GLOBALROOT\\Device\\f", u"", ERROR_PATH_NOT_FOUND},
    {u"\\Windows", u"C:\\Windows", 0},
    {u"relative\\b", u"C:\\Users\\relative\\b", 0},
    {u"C:\\", u"C:\\", 0},
    {u"C:\\..\\etc\\passwd", u"", ERROR_ACCESS_DENIED},
    {u"..\\..\\..\\etc", u"", ERROR_ACCESS_DENIED},
    {u"D:\\data", u"", ERROR_PATH_NOT_FOUND},
    {u"\\\\server\\share\\f", u"", ERROR_BAD_NETPATH},
    {u"C:\\a<b", u"", ERROR_INVALID_NAME},
    {u"", u"", ERROR_PATH_NOT_FOUND},
};

TEST(WindowsPaths, AreNormalisedAndPathsOutsideTheMachineRefused) {
  for (const auto& c : kPaths) {
    DWORD error = 0;
    auto normal = qv::kernel::NormalizeWindowsPath(c.path, u"C:\\Users", &error);
    if (c.normal.empty()) {
      EXPECT_FALSE(normal) << std::string(c.path.begin(), c.path.end());
      EXPECT_EQ(error, c.error) << std::string(c.path.begin(), c.path.end());
    } else {
      ASSERT_TRUE(normal) << std::string(c.path.begin(), c.path.end());
      EXPECT_EQ(*normal, c.normal);
    }
  }
}

TEST(WindowsPaths, SymbolicLinksLeavingTheMachineAreRefused) {
  TempDir dir;
  auto driveC = dir.Path() / "drive_c";
  std::filesystem::create_directories(driveC);
  std::filesystem::create_directory_symlink("/etc", driveC / "escape");
  auto r = qv::kernel::MapWindowsPath(driveC, u"C:\\escape\\passwd");
  EXPECT_FALSE(r.host);
  EXPECT_EQ(r.error, ERROR_ACCESS_DENIED);
}

}  // namespace
