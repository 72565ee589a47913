#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_machine.h"

namespace {

using nlohmann::json;
using qv::testing::TempDir;

using Result = qv::testing::ToolResult;
using qv::testing::ReadAll;

// Runs qvmachine with the arguments (no shell), capturing both output streams.
Result Run(const TempDir& scratch, std::vector<std::string> args) {
  args.insert(args.begin(), QVMACHINE_PATH);
  return qv::testing::RunTool(scratch.Path(), std::move(args));
}

std::string Sample() {
  const char* root = std::getenv("QV_TEST_SOURCE_DIR");
  return std::string(root ? root : ".") + "/examples/qv-c4550.json";
}

class QvMachine : public ::testing::Test {
 protected:
  Result Run(std::vector<std::string> args) { return ::Run(scratch_, std::move(args)); }
  std::string Dir() const { return (dir_.Path() / "m").string(); }
  TempDir dir_, scratch_;
};

TEST_F(QvMachine, CreatesImportsShowsAndEditsPrinterData) {
  ASSERT_EQ(Run({"create", Dir()}).exitCode, 0);
  auto imported = Run({"import", Dir(), Sample()});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_TRUE(imported.out.starts_with("added printer \"QV C4550 PS\" (driver \"QV C4550 PS\"")) << imported.out;

  auto shown = Run({"show", Dir()});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  auto machine = json::parse(shown.out);
  EXPECT_EQ(machine["printers"][0]["printer"]["name"], "QV C4550 PS");
  EXPECT_EQ(machine["printers"][0]["driver"]["driverPath"], "PSCRIPT5.DLL");
  EXPECT_FALSE(machine["printers"][0].contains("printerData"));

  auto set = Run({"set-data", Dir(), "qv c4550 ps", "PrinterDriverData\\BidiCache\\QVTrays", "REG_MULTI_SZ", "Tray 1",
                  "Tray 2"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  auto got = Run({"get-data", Dir(), "QV C4550 PS", "PrinterDriverData\\BidiCache\\QVTrays"});
  ASSERT_EQ(got.exitCode, 0) << got.err;
  EXPECT_EQ(json::parse(got.out), json::parse(R"({"type": "REG_MULTI_SZ", "value": ["Tray 1", "Tray 2"]})"));
  ASSERT_EQ(Run({"set-data", Dir(), "QV C4550 PS", "QVPassthrough", "REG_DWORD", "0x0"}).exitCode, 0);
  EXPECT_EQ(json::parse(Run({"get-data", Dir(), "QV C4550 PS", "QVPassthrough"}).out)["value"], 0);

  auto one = json::parse(Run({"show", Dir(), "QV C4550 PS"}).out);
  const json trays = json::parse(R"({"key": "PrinterDriverData\\BidiCache", "name": "QVTrays", "type": "REG_MULTI_SZ",
                                     "value": ["Tray 1", "Tray 2"]})");
  const auto& shownData = one["printers"][0]["printerData"];
  EXPECT_NE(std::find(shownData.begin(), shownData.end(), trays), shownData.end()) << shownData.dump();

  // The sample's HKCU session key is volatile; printer data lasts.
  auto session = [&] {
    return qv::machine::Machine::Open(Dir())->RegistryValueOf(qv::machine::Hive::CurrentUser,
                                                              u"Software\\Quenvalle\\Session", u"LastPreset");
  };
  EXPECT_TRUE(session());
  ASSERT_EQ(Run({"restart", Dir()}).exitCode, 0);
  EXPECT_FALSE(session());
  EXPECT_EQ(Run({"get-data", Dir(), "QV C4550 PS", "QVPassthrough"}).exitCode, 0);
}

TEST_F(QvMachine, BadInputExitsWithTwoAndSaysWhatIsWrong) {
  ASSERT_EQ(Run({"create", Dir()}).exitCode, 0);
  std::ofstream(scratch_.Path() / "bad.json") << R"({"printer": {"name": "P", "driver": "D"}, "driver": {"name": "D"},
      "printerData": [{"name": "QVPassthrough", "type": "REG_DWORD", "value": "yes"}]})";
  auto bad = Run({"import", Dir(), (scratch_.Path() / "bad.json").string()});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("qvmachine: printerData[0].value: REG_DWORD needs an integer"), std::string::npos) << bad.err;
  EXPECT_EQ(json::parse(Run({"show", Dir()}).out)["printers"], json::array());

  ASSERT_EQ(Run({"import", Dir(), Sample()}).exitCode, 0);
  const std::vector<std::vector<std::string>> cases = {
      {"show", Dir(), "No Such Printer"},
      {"set-data", Dir(), "QV C4550 PS", "X", "REG_WORD", "1"},
      {"set-data", Dir(), "QV C4550 PS", "X", "REG_DWORD", "4294967296"},
      {"get-data", Dir(), "QV C4550 PS", "NoSuchValue"},
      {"import", Dir(), (scratch_.Path() / "missing.json").string()},
      {"frobnicate", Dir()},
      // Text that is not UTF-8 is refused, not stored with replacement characters.
      {"set-data", Dir(), "QV C4550 PS", "Latin1", "REG_SZ", "caf\xe9"},
      {"set-data", Dir(), "QV C4550 PS", "Latin1", "REG_MULTI_SZ", "ok", "\xff"},
      {"set-data", Dir(), "QV C4550 PS", "Caf\xe9", "REG_DWORD", "1"},
  };
  for (const auto& args : cases) {
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args.back();
    EXPECT_TRUE(r.err.starts_with("qvmachine: ")) << r.err;
  }
  // A folder is no definition: named, not read as an empty text.
  auto folder = Run({"import", Dir(), scratch_.Path().string()});
  EXPECT_EQ(folder.exitCode, 2);
  EXPECT_TRUE(folder.err.starts_with("qvmachine: " + scratch_.Path().string() + " is a folder")) << folder.err;
  EXPECT_EQ(Run({"get-data", Dir(), "QV C4550 PS", "Latin1"}).exitCode, 2);
  EXPECT_EQ(json::parse(Run({"show", Dir(), "QV C4550 PS"}).out)["printers"][0]["printerData"].size(),
            json::parse(std::ifstream(Sample()))["printerData"].size());

  // A files entry that names a folder: bad input, named by its field. The definition's PPD,
  // which it names by file, goes beside it.
  std::filesystem::copy_file(std::filesystem::path(Sample()).parent_path() / "QVC4550.PPD",
                             scratch_.Path() / "QVC4550.PPD", std::filesystem::copy_options::overwrite_existing);
  for (const std::string folder : {"C:\\", "C:\\Windows"}) {
    auto sample = json::parse(std::ifstream(Sample()));
    sample["files"][folder] = "text";
    std::ofstream(scratch_.Path() / "folder.json") << sample.dump();
    auto r = Run({"import", Dir(), (scratch_.Path() / "folder.json").string()});
    EXPECT_EQ(r.exitCode, 2) << folder << ": " << r.err;
    EXPECT_NE(r.err.find("qvmachine: files[" + json(folder).dump() + "]: "), std::string::npos) << r.err;
  }
}

TEST_F(QvMachine, ADamagedMachineExitsWithOneAndNoCrash) {
  ASSERT_EQ(Run({"create", Dir()}).exitCode, 0);
  ASSERT_EQ(Run({"import", Dir(), Sample()}).exitCode, 0);
  // Overwrite the database pages after the header: the file still opens but reads fail.
  {
    std::fstream db(dir_.Path() / "m" / "machine.db", std::ios::in | std::ios::out | std::ios::binary);
    db.seekp(4096);
    db << std::string(64 * 1024, 'Z');
  }
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"show", Dir()}, {"get-data", Dir(), "QV C4550 PS", "QVPassthrough"}, {"import", Dir(), Sample()}}) {
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("qvmachine: the machine database"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  }
  std::ofstream(dir_.Path() / "m" / "machine.db", std::ios::trunc) << "not a database at all, just text";
  auto r = Run({"show", Dir()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  EXPECT_EQ(Run({"create", Dir()}).exitCode, 1);
}

// Reading never writes a machine.db that it has not recognised, and a missing machine is named
// as missing: neither is advised to be restored.
TEST_F(QvMachine, AnUnrecognisedOrMissingMachineIsNamedAndLeftAlone) {
  std::filesystem::create_directories(dir_.Path() / "m");
  std::ofstream(dir_.Path() / "m" / "machine.db").close();
  auto empty = Run({"show", Dir()});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_NE(empty.err.find("is damaged or no machine's"), std::string::npos) << empty.err;
  EXPECT_EQ(std::filesystem::file_size(dir_.Path() / "m" / "machine.db"), 0u);

  for (const auto& args : std::vector<std::vector<std::string>>{
           {"show", (dir_.Path() / "nope").string()},
           {"set-data", (dir_.Path() / "nope").string(), "P", "X", "REG_DWORD", "1"}}) {
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_TRUE(r.err.starts_with("qvmachine: no such machine: ")) << r.err;
    EXPECT_EQ(r.err.find("restore"), std::string::npos) << r.err;
  }
}

}  // namespace

namespace {

TEST_F(QvMachine, InstallsAComponentAndRegistersItsClass) {
  ASSERT_EQ(Run({"create", Dir()}).exitCode, 0);
  auto installed =
      Run({"install-component", Dir(), "877a5d52-5f6f-4175-907d-a6ac4e8f1171", QV_USAGE_COMPONENT});
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  auto machine = qv::machine::Machine::Open(Dir());
  auto server = machine->RegistryValueOf(qv::machine::Hive::ClassesRoot,
                                         u"CLSID\\{877A5D52-5F6F-4175-907D-A6AC4E8F1171}\\InprocServer32", u"");
  ASSERT_TRUE(server);
  EXPECT_EQ(server->data, qv::machine::EncodeString(u"C:\\Program Files\\Quenvalle\\Components\\QVUsage.dll"));
  auto copied = machine->ReadFile(u"C:\\Program Files\\Quenvalle\\Components\\QVUsage.dll");
  ASSERT_TRUE(copied);
  EXPECT_EQ(std::string(copied->begin(), copied->end()), ReadAll(QV_USAGE_COMPONENT));

  for (std::vector<std::string> bad : {std::vector<std::string>{"install-component", Dir(), "not-a-class", QV_USAGE_COMPONENT},
                                       {"install-component", Dir(), "{877A5D52-5F6F-4175-907D-A6AC4E8F1171}",
                                        (dir_.Path() / "missing.dll").string()}}) {
    auto refused = Run(bad);
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
  }
}

}  // namespace
