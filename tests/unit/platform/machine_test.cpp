/*
 * Tests a Windows machine kept in a host folder, with its registry, printers and accounts in a
 * SQLite database and its C: drive in a directory. The MachineTest cases work on the fixture's
 * machine_, while the MachineOpen cases make a TempDir, create or spoil a machine in it, and judge
 * the next opening by the MachineFault it gives. Connections are closed by leaving a scope before
 * a database is opened again or its bytes are compared. The last tests take Windows paths through
 * normalisation and then mapping to the host, where what leaves the drive is refused.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/kernel/paths.h"
#include "platform/machine/machine.h"
#include "platform/machine/schema.h"
#include "platform/machine/tool_machine.h"
#include "platform/win/errors.h"
#include "support/temp_machine.h"

namespace {

using qv::machine::Hive;
using qv::machine::Machine;
using qv::machine::MachineError;
using qv::machine::MachineFault;
using qv::testing::MachineTest;
using qv::testing::TempDir;

TEST_F(MachineTest, RegistryValuesAreFoundWithoutRegardToCase) {
  machine_->SetRegistryDword(Hive::LocalMachine, u"SOFTWARE\\Quenvalle\\Driver", u"MemoryTracking", 3);
  auto v = machine_->RegistryValueOf(Hive::LocalMachine, u"software\\QUENVALLE\\driver", u"memorytracking");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, 4u);
  // Type 4 is REG_DWORD, stored little-endian, so 3 becomes the bytes 3, 0, 0, 0.
  EXPECT_EQ(v->data, (std::vector<BYTE>{3, 0, 0, 0}));
}

TEST_F(MachineTest, CurrentUserHiveIsTheUsersKeyOfTheCurrentSid) {
  // The user has to be set before the write, because the SID picks the key under Hive::Users that
  // the CurrentUser hive stands for.
  machine_->SetCurrentUser({u"bob", u"CORP", u"S-1-5-21-1-2-3-1105", 1});
  machine_->SetRegistryString(Hive::CurrentUser, u"Software\\Quenvalle", u"X", u"y");
  EXPECT_TRUE(machine_->RegistryValueOf(Hive::Users, u"S-1-5-21-1-2-3-1105\\Software\\Quenvalle", u"X"));
}

TEST_F(MachineTest, VolatileKeysVanishAtRestartAndLastingKeysStay) {
  machine_->CreateRegistryKey(Hive::CurrentUser, u"Volatile\\Presets", true);
  machine_->SetRegistryString(Hive::CurrentUser, u"Lasting", u"a", u"b");
  // A lasting key cannot hang below a volatile one, since the restart would take its parent away.
  EXPECT_THROW(machine_->CreateRegistryKey(Hive::CurrentUser, u"Volatile\\Presets\\Child", false), MachineError);
  machine_->Restart();
  // The parent goes too: it did not exist before, so creating Volatile\Presets made both keys
  // volatile.
  EXPECT_FALSE(machine_->RegistryKeyExists(Hive::CurrentUser, u"Volatile"));
  EXPECT_TRUE(machine_->RegistryValueOf(Hive::CurrentUser, u"Lasting", u"a"));
}

TEST_F(MachineTest, PrinterDataLivesInThePrintersOwnKey) {
  machine_->AddPrinter({.name = u"QV C4550", .port = u"IP_10.0.0.5", .driver = u"QV C4550 PS"});
  // The printer is found although its name is in lower case, and the empty key stands for
  // PrinterDriverData, as the lookup below shows.
  machine_->SetPrinterData(u"qv c4550", u"", u"QVPassthrough", 4, qv::machine::EncodeDword(1));
  auto v = machine_->RegistryValueOf(
      Hive::LocalMachine, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\QV C4550\\PrinterDriverData",
      u"QVPassthrough");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->data[0], 1);
  // Data for an unknown printer must throw instead of quietly creating a key for it.
  EXPECT_THROW(machine_->SetPrinterData(u"missing", u"", u"x", 4, qv::machine::EncodeDword(1)), MachineError);
}

TEST_F(MachineTest, FilesAreFoundWithoutRegardToCase) {
  machine_->WriteTextFile(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVDRV.INI", "[ComponentFiles]\n");
  auto data = machine_->ReadFile(u"c:/windows/SYSTEM32/Spool/DRIVERS/X64/3/qvdrv.ini");
  ASSERT_TRUE(data);
  // Sixteen characters and one newline: the text is stored as given, without turning \n into \r\n.
  EXPECT_EQ(data->size(), 17u);
}

// The fault of opening root, which decides what a tool advises.
std::optional<MachineFault> FaultOpening(const std::filesystem::path& root) {
  try {
    // The machine is closed again at once, as only the exception matters; other exception types
    // pass through to the test.
    Machine::Open(root);
  } catch (const MachineError& e) {
    return e.Fault();
  }
  // An empty result means that the folder opened without a fault.
  return std::nullopt;
}

// Binary mode keeps the bytes exact for comparison; a file that cannot be opened reads as an empty
// string.
std::string Contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A module that a running job has loaded keeps its bytes while a newer one is installed, and a
// link out of the machine in its place is refused, never written through.
TEST_F(MachineTest, AReplacedFileLeavesWhoHasTheOldOneOpenWithTheOldBytes) {
  const std::u16string path = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVKRM5.DLL";
  machine_->WriteTextFile(path, "old module");
  const auto host = machine_->HostPath(path);
  ASSERT_TRUE(host);
  // Opened before the replacement and read after it, so the old bytes can only appear if the new
  // file took over the name and the old one was not overwritten in place.
  std::ifstream loaded(*host, std::ios::binary);
  const std::string replacement = "new module, longer";
  machine_->ReplaceFile(path, std::span(reinterpret_cast<const BYTE*>(replacement.data()), replacement.size()));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(loaded), std::istreambuf_iterator<char>()), "old module");
  EXPECT_EQ(Contents(*host), replacement);
  // One entry in the folder means that no temporary file was left beside the module.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host->parent_path()),
                          std::filesystem::directory_iterator()),
            1);

  TempDir outside;
  // The name must be free first, since create_symlink fails on an existing path.
  std::filesystem::remove(*host);
  std::filesystem::create_symlink(outside.Path() / "target", *host);
  EXPECT_THROW(machine_->ReplaceFile(path, std::span(reinterpret_cast<const BYTE*>(replacement.data()), 1)),
               MachineError);
  // The link's target did not exist, so a write through the link would have created it.
  EXPECT_FALSE(std::filesystem::exists(outside.Path() / "target"));
}

// Opening reads the schema before it writes anything, so a file that is no machine's stays
// exactly as it was.
TEST(MachineOpen, RefusesAFolderThatIsNoMachineAndLeavesAForeignFileAlone) {
  TempDir dir;
  EXPECT_EQ(FaultOpening(dir.Path() / "missing"), MachineFault::NoSuchMachine);
  EXPECT_EQ(FaultOpening(dir.Path()), MachineFault::NoSuchMachine);
  const std::filesystem::path file = dir.Path() / "machine.db";
  std::ofstream(file) << "this is not a database, it is a text file of some length";
  EXPECT_EQ(FaultOpening(dir.Path()), MachineFault::Damaged);
  // SQLite takes an empty file for a valid empty database, so this case needs a check of its own;
  // the size of 0 afterwards proves that no schema was written into it.
  std::ofstream(file, std::ios::trunc).close();
  EXPECT_EQ(FaultOpening(dir.Path()), MachineFault::Damaged);
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  // Another program's database: a table of its own and no machine schema.
  std::filesystem::remove(file);
  {
    // The inner scope closes this connection, so the bytes read next are the finished file.
    qv::machine::Db other(file, true);
    other.Exec("CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES ('keep me')");
  }
  const std::string before = Contents(file);
  EXPECT_EQ(FaultOpening(dir.Path()), MachineFault::Damaged);
  EXPECT_EQ(Contents(file), before);
  // SQLite puts its write-ahead log under this name, and none may be left beside a foreign
  // database.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "machine.db-wal"));
}

TEST(MachineOpen, BringsAnOlderSchemaUpToDateInPlaceAndRefusesANewerOne) {
  TempDir dir;
  {
    auto m = Machine::Create(dir.Path());
    m->SetRegistryDword(Hive::LocalMachine, u"SOFTWARE\\Kept", u"n", 7);
    // Ages the machine by hand: the index goes and the version drops to 1, so the next opening has
    // to restore both.
    m->Database().Exec("DROP INDEX reg_values_order; UPDATE settings SET value = '1' WHERE name = 'schema_version'");
  }
  {
    auto m = Machine::Open(dir.Path());
    EXPECT_EQ(m->Setting("schema_version"), std::to_string(qv::machine::kSchemaVersion));
    // Declared before the statement, so the statement is destroyed first, while the lock is still
    // held.
    auto lock = m->Database().Lock();
    auto q = m->Database().Prepare("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'reg_values_order'");
    EXPECT_TRUE(q.Step());
  }
  // The value written before the ageing survives, and a machine already brought up to date opens
  // again.
  EXPECT_TRUE(Machine::Open(dir.Path())->RegistryValueOf(Hive::LocalMachine, u"SOFTWARE\\Kept", u"n"));
  // One above the version this code knows must be reported as Newer, not as Damaged.
  Machine::Open(dir.Path())->SetSetting("schema_version", std::to_string(qv::machine::kSchemaVersion + 1));
  EXPECT_EQ(FaultOpening(dir.Path()), MachineFault::Newer);
}

TEST(MachineOpen, AVersionTwoMachineGainsGroupMembershipsAndKeepsItsAccounts) {
  TempDir dir;
  {
    auto m = Machine::Create(dir.Path());
    m->AddUser({.name = u"Accounting", .domain = u"QVCORP", .sid = u"S-1-5-21-7-7-7-1201", .kind = 2});
    // Without group_members and with version 2, the account row is what the upgrade has to carry
    // over.
    m->Database().Exec("DROP TABLE group_members; UPDATE settings SET value = '2' WHERE name = 'schema_version'");
  }
  auto m = Machine::Open(dir.Path());
  EXPECT_EQ(m->Setting("schema_version"), std::to_string(qv::machine::kSchemaVersion));
  // This membership can be stored only if the opening made the table again.
  m->AddUser({.name = u"carol", .domain = u"QVCORP", .sid = u"S-1-5-21-7-7-7-1001",
              .memberOf = {u"S-1-5-21-7-7-7-1201"}});
  auto lock = m->Database().Lock();
  // Memberships hold SIDs in upper case, so the user's SID is raised before the join.
  auto q = m->Database().Prepare(
      "SELECT u.name FROM group_members g JOIN users u ON upper(u.sid) = g.group_sid_upper "
      "WHERE g.member_sid_upper = 'S-1-5-21-7-7-7-1001'");
  ASSERT_TRUE(q.Step());
  EXPECT_EQ(q.Text(0), "Accounting");
}

// A write that waits too long for another writer fails as busy: the advice is to try again,
// never to restore a machine that is healthy.
TEST(MachineOpen, AWriterThatTimesOutIsBusyNotDamaged) {
  TempDir dir;
  auto holder = Machine::Create(dir.Path());
  auto waiter = Machine::Open(dir.Path());
  waiter->Database().SetBusyTimeout(50);
  // SQLite lets one connection write at a time, and this transaction stays open until the end of
  // the test, so the waiter runs into its short timeout.
  qv::machine::Db::Transaction importing(holder->Database());
  holder->SetRegistryDword(Hive::LocalMachine, u"SOFTWARE\\Import", u"n", 1);
  try {
    waiter->SetRegistryDword(Hive::LocalMachine, u"SOFTWARE\\Other", u"n", 1);
    ADD_FAILURE() << "the write went through a held write lock";
  } catch (const MachineError& e) {
    EXPECT_EQ(e.Fault(), MachineFault::Busy);
    EXPECT_NE(std::string(e.what()).find("is busy"), std::string::npos) << e.what();
    const std::string advice = qv::machine::MachineAdvice(e);
    EXPECT_NE(advice.find("try again"), std::string::npos) << advice;
    EXPECT_EQ(advice.find("restore"), std::string::npos) << advice;
  }
}

TEST(MachineOpen, SeesWritesOfAnotherConnection) {
  TempDir dir;
  auto a = Machine::Create(dir.Path() / "m");
  auto b = Machine::Open(dir.Path() / "m");
  // b was opened before this write, so it finds the value only by reading the shared database, not
  // from a copy made at opening.
  a->SetRegistryDword(Hive::LocalMachine, u"SOFTWARE\\X", u"n", 7);
  auto v = b->RegistryValueOf(Hive::LocalMachine, u"SOFTWARE\\X", u"n");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->data[0], 7);
  // Creating over an existing machine is refused.
  EXPECT_THROW(Machine::Create(dir.Path() / "m"), MachineError);
}

struct PathCase {
  std::u16string_view path;
  std::u16string_view normal;  // empty: refused
  DWORD error;
};

// Relative paths start from C:\Users, so relative\b becomes C:\Users\relative\b. Slashes turn into
// backslashes and the drive letter into a capital, but the other letters keep their case. Three
// steps up from C:\Users would pass the root, which is refused and not cut off at C:\.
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
      // ASSERT ends the test here, because the next line dereferences the result.
      ASSERT_TRUE(normal) << std::string(c.path.begin(), c.path.end());
      EXPECT_EQ(*normal, c.normal);
    }
  }
}

TEST(WindowsPaths, SymbolicLinksLeavingTheMachineAreRefused) {
  TempDir dir;
  auto driveC = dir.Path() / "drive_c";
  std::filesystem::create_directories(driveC);
  // The path's text stays inside C:, so only following the link on the host shows that it leaves
  // the machine.
  std::filesystem::create_directory_symlink("/etc", driveC / "escape");
  auto r = qv::kernel::MapWindowsPath(driveC, u"C:\\escape\\passwd");
  EXPECT_FALSE(r.host);
  EXPECT_EQ(r.error, ERROR_ACCESS_DENIED);
}

}  // namespace
