/*
 * Checks printer definitions from end to end: JSON text is parsed, imported into a machine, and
 * read back through the machine's calls or as shown JSON. Many tests start from the sample
 * definition and the files beside it, changed by hand or by a JSON patch, so their expected texts
 * depend on the sample's counts and order. The tests of failed imports compare a Dump taken before
 * with one taken after, to show that nothing stayed behind. The later tests turn to single values:
 * their stored bytes, their shown form, and the command-line words and data paths that describe
 * them.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/machine/machine_json.h"
#include "platform/machine/printer_json.h"
#include "support/bytes.h"
#include "support/temp_machine.h"

namespace {

using nlohmann::json;
using qv::machine::Hive;
using qv::machine::ImportPrinterDefinition;
using qv::machine::InputError;
using qv::machine::Machine;
using qv::machine::MachineError;
using qv::machine::ParsePrinterDefinition;
using qv::machine::RegistryValue;
using qv::testing::MachineTest;

constexpr char16_t kPrinter[] = u"QV C4550 PS";
// Ends in a backslash so that a file name can be appended directly.
constexpr char16_t kDriverFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";

// Gives the parser the folder of the sample, from which a definition's "from" entries are read.
// The folder comes from QV_TEST_SOURCE_DIR or, without it, from the current directory, so the
// tests then have to run in the source root.
qv::machine::DefinitionFileSource SampleFiles() {
  const char* root = std::getenv("QV_TEST_SOURCE_DIR");
  return qv::machine::FilesBeside(std::string(root ? root : ".") + "/examples/qv-c4550.json");
}

// Finds the sample by the same rule as SampleFiles, so text and files belong together. If the file
// cannot be opened the result is an empty string, and the test fails later, when that is parsed as
// JSON.
std::string SampleText() {
  const char* root = std::getenv("QV_TEST_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/examples/qv-c4550.json");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Bytes(const std::vector<BYTE>& data) { return std::string(data.begin(), data.end()); }

// Every row of every table of machine.db (through a connection of its own) and every file of
// drive_c with its content: two equal dumps mean an unchanged machine.
std::string Dump(Machine& machine) {
  std::string out;
  sqlite3* db = nullptr;
  // A separate read-only connection sees committed data alone, so rows still held in an open
  // transaction of the machine do not show up in the dump.
  EXPECT_EQ(sqlite3_open_v2((machine.Root() / "machine.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::vector<std::string> tables;
  // sqlite3_exec passes its fourth argument on as the first one here, which is how the lambda
  // fills the vector without a capture; a result other than 0 would stop the query.
  auto collect = [](void* list, int, char** values, char**) {
    static_cast<std::vector<std::string>*>(list)->push_back(values[0]);
    return 0;
  };
  // Sorted by name, so that the order in which tables were created cannot make two dumps differ.
  sqlite3_exec(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", collect, &tables, nullptr);
  auto row = [](void* text, int n, char** values, char**) {
    for (int i = 0; i < n; ++i) *static_cast<std::string*>(text) += std::string(values[i] ? values[i] : "NULL") + "|";
    *static_cast<std::string*>(text) += "\n";
    return 0;
  };
  for (const auto& t : tables) {
    out += "[" + t + "]\n";
    // quote() shows blobs as hex; rowid order is the order of insertion.
    std::string columns;
    sqlite3_stmt* info = nullptr;
    // This statement is prepared but not stepped: it serves to learn the column names, from which
    // the real query is built with quote() around each.
    sqlite3_prepare_v2(db, ("SELECT * FROM " + t).c_str(), -1, &info, nullptr);
    for (int i = 0; i < sqlite3_column_count(info); ++i)
      columns += std::string(columns.empty() ? "" : ", ") + "quote(" + sqlite3_column_name(info, i) + ")";
    sqlite3_finalize(info);
    sqlite3_exec(db, ("SELECT " + columns + " FROM " + t + " ORDER BY 1, 2, 3").c_str(), row, &out, nullptr);
  }
  sqlite3_close(db);
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(machine.DriveC())) files.push_back(entry.path());
  // Directory iteration has no fixed order, so the paths are sorted to make dumps comparable.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    // Folders are listed as well as files, so an empty folder left behind by a failed import
    // changes the dump.
    out += file.lexically_relative(machine.DriveC()).string() + "\n";
    if (std::filesystem::is_regular_file(file)) {
      std::ifstream in(file, std::ios::binary);
      out += std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
    }
  }
  return out;
}

// Equal dumps, or the first line where they part.
::testing::AssertionResult SameDump(const std::string& before, const std::string& after) {
  if (before == after) return ::testing::AssertionSuccess();
  std::istringstream a(before), b(after);
  std::string la, lb;
  // The loop has no end of its own. It stops because the texts differ and because what Dump writes
  // ends in a newline, so the difference shows up as an unequal line or as one text running out
  // first.
  for (int line = 1;; ++line) {
    // Both lines are read before comparing, which keeps the two streams in step. The flags tell a
    // missing line from an empty one, since both leave an empty string.
    bool moreA = static_cast<bool>(std::getline(a, la)), moreB = static_cast<bool>(std::getline(b, lb));
    if (la != lb || moreA != moreB)
      return ::testing::AssertionFailure() << "the machine changed at line " << line << ":\n  before: " << la
                                           << "\n  after:  " << lb;
  }
}

// Parsing comes first and touches no machine, so a definition refused there has written nothing; a
// refusal or fault from the import itself reaches the caller as the same call's exception.
void Import(Machine& machine, std::string_view text) {
  ImportPrinterDefinition(machine, ParsePrinterDefinition(text, SampleFiles()));
}

TEST_F(MachineTest, TheSampleImportsItsPrinterDriverFormsDataAndFiles) {
  // Parsed and imported by hand instead of through Import, because the summary is needed for the
  // text below.
  auto summary = ImportPrinterDefinition(*machine_, ParsePrinterDefinition(SampleText(), SampleFiles()));
  EXPECT_EQ(qv::machine::DescribeImport(summary),
            "added printer \"QV C4550 PS\" (driver \"QV C4550 PS\", port \"IP_192.168.1.50\")\n"
            "added 9 forms, 11 papers, 9 media types\n"
            "added 15 printer data values, 3 registry values, 1 job, 3 files\n");

  // The printer is asked for in lower case, and the result is parsed again, so the checks do not
  // depend on spacing or on the order of fields.
  auto shown = json::parse(qv::machine::ShowMachine(*machine_, u"qv c4550 ps"));
  const auto& p = shown["printers"].at(0);
  EXPECT_EQ(p["printer"]["attributes"], 2632);
  EXPECT_EQ(p["driver"]["dataFile"], "QVC4550.PPD");
  EXPECT_EQ(p["driver"]["dependentFiles"][1], "QVKRM5.DLL");
  EXPECT_EQ(p["port"]["monitor"], "Standard TCP/IP Port");
  EXPECT_EQ(p["papers"][0], json({{"id", 9}, {"name", "A4"}}));
  EXPECT_EQ(p["mediaTypes"][3], json({{"id", 257}, {"name", "Thick"}}));
  EXPECT_EQ(shown["forms"][0], json::parse(R"({"name": "A4", "flags": "builtin", "width": 210000, "height": 297000,
      "imageableArea": {"left": 0, "top": 0, "right": 210000, "bottom": 297000}})"));
  EXPECT_EQ(shown["forms"][8]["imageableArea"]["left"], 4230);
  // The same 15 that the summary counted, so no value was lost or merged between import and
  // display.
  EXPECT_EQ(p["printerData"].size(), 15u);

  // The empty key stands for PrinterDriverData, the printer's default data key.
  auto passthrough = machine_->PrinterData(kPrinter, u"", u"QVPassthrough");
  ASSERT_TRUE(passthrough);
  EXPECT_EQ(passthrough->type, 4u);
  // The length is given because the bytes contain zeros, at which a plain literal would end.
  EXPECT_BYTES(std::string_view("\x01\0\0\0", 4), passthrough->data);
  auto model = machine_->PrinterData(kPrinter, u"PrinterDriverData\\BidiCache", u"MODEL_NAME");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->data, qv::machine::EncodeString(u"QV C4550"));

  // Read with a lower-case name, to show that an imported file is found like other files of the
  // machine, without regard to case.
  auto ini = machine_->ReadFile(std::u16string(kDriverFolder) + u"qvdrv.ini");
  ASSERT_TRUE(ini);
  EXPECT_TRUE(Bytes(*ini).starts_with("[General]\r\nModel=QV C4550\r\n"));

  EXPECT_TRUE(machine_->RegistryValueOf(Hive::LocalMachine, u"SOFTWARE\\Quenvalle\\QV C4550 PS", u"DriverVersion"));
  EXPECT_TRUE(machine_->RegistryValueOf(Hive::CurrentUser, u"Software\\Quenvalle\\Session", u"LastPreset"));
  // Only the declared key is volatile: the maker's key above it lasts, so the driver's lasting
  // per-printer key can be made beside it.
  EXPECT_NO_THROW(machine_->CreateRegistryKey(Hive::CurrentUser, u"Software\\Quenvalle\\{preset}"));
  // The restart separates the two kinds of key: Session was declared volatile and goes with its
  // value, while {preset} beside it and the printer's data stay.
  machine_->Restart();
  EXPECT_FALSE(machine_->RegistryValueOf(Hive::CurrentUser, u"Software\\Quenvalle\\Session", u"LastPreset"));
  EXPECT_TRUE(machine_->RegistryKeyExists(Hive::CurrentUser, u"Software\\Quenvalle\\{preset}"));
  EXPECT_TRUE(machine_->PrinterData(kPrinter, u"", u"QVPassthrough"));
}

// A volatile key below another declared volatile one, and lasting keys beside them.
TEST_F(MachineTest, OnlyKeysDeclaredVolatileAndThoseBelowThemAreVolatile) {
  // The entries stand deepest first. When C is made, B does not exist yet and must come out
  // volatile although its own entry follows later and in another case, while A above them must
  // last. The import therefore has to consider the declarations together and cannot decide entry
  // by entry.
  Import(*machine_, R"({"printer": {"name": "P", "driver": "D"}, "driver": {"name": "D"}, "registry": [
      {"hive": "HKCU", "key": "Software\\A\\B\\C", "name": "c", "type": "REG_DWORD", "value": 3, "volatile": true},
      {"hive": "HKCU", "key": "software\\a\\b", "name": "b", "type": "REG_DWORD", "value": 2, "volatile": true},
      {"hive": "HKCU", "key": "Software\\A", "name": "a", "type": "REG_DWORD", "value": 1}]})");
  machine_->Restart();
  EXPECT_TRUE(machine_->RegistryValueOf(Hive::CurrentUser, u"Software\\A", u"a"));
  // With B gone, C below it is gone too.
  EXPECT_FALSE(machine_->RegistryKeyExists(Hive::CurrentUser, u"Software\\A\\B"));
}

TEST_F(MachineTest, ImportingAgainReplacesThePrinterWithItsData) {
  Import(*machine_, SampleText());
  // This value is not from the sample, so it disappears only if the second import drops the
  // printer's old data instead of merging into it.
  machine_->SetPrinterData(kPrinter, u"", u"LeftOver", 4, qv::machine::EncodeDword(7));
  auto sample = json::parse(SampleText());
  // The new definition carries one value, and it changes QVPassthrough from the sample's 1 to 0;
  // MODEL_NAME is missing from it and must vanish from the machine as well.
  sample["printerData"] = json::parse(R"([{"name": "QVPassthrough", "type": "REG_DWORD", "value": 0}])");
  auto summary = ImportPrinterDefinition(*machine_, ParsePrinterDefinition(sample.dump(), SampleFiles()));
  EXPECT_TRUE(summary.replacedPrinter);
  EXPECT_FALSE(machine_->PrinterData(kPrinter, u"", u"LeftOver"));
  EXPECT_FALSE(machine_->PrinterData(kPrinter, u"PrinterDriverData\\BidiCache", u"MODEL_NAME"));
  EXPECT_EQ(machine_->PrinterData(kPrinter, u"", u"QVPassthrough")->data, qv::machine::EncodeDword(0));
}

// A fault put into the sample (a JSON patch, or a whole text) and the problem it must cause.
struct BadDefinition {
  const char* patch;  // JSON patch of the sample, or the whole text when it does not start with '['
  // Has to occur somewhere in the message, so the start or end of a longer text may be left out.
  const char* problem;
};

const BadDefinition kBad[] = {
    {"{\n  \"printer\": {\"name\": \"x\",}\n}", "invalid JSON at line 2, column 27: "},
    {"[]", "the definition: needs a JSON object"},
    {R"({"printer": {"name": "P", "attributes": 1e400}})", "invalid JSON: number overflow"},
    {R"([{"op": "add", "path": "/colour", "value": 1}])", "colour: unknown field"},
    {R"([{"op": "add", "path": "/forms/0/depth", "value": 1}])", "forms[0].depth: unknown field"},
    {R"([{"op": "remove", "path": "/printer"}])", "printer: missing"},
    {R"([{"op": "remove", "path": "/printer/name"}])", "printer.name: missing"},
    {R"([{"op": "replace", "path": "/printer/name", "value": "QV\\C4550"}])", "printer.name: a printer name cannot"},
    {R"([{"op": "replace", "path": "/printer/comment", "value": 5}])", "printer.comment: needs a string"},
    {R"([{"op": "add", "path": "/printer/driver", "value": "Other"}])", "printer.driver: names \"Other\""},
    {R"([{"op": "remove", "path": "/driver/name"}])", "driver.name: missing"},
    {R"([{"op": "replace", "path": "/driver/dependentFiles/2", "value": "A\nB"}])", "driver.dependentFiles[2]: needs a file name"},
    {R"([{"op": "replace", "path": "/printer/attributes", "value": -1}])", "printer.attributes: needs an integer from 0"},
    {R"([{"op": "replace", "path": "/forms/1/width", "value": 215900.5}])", "forms[1].width: needs an integer"},
    {R"([{"op": "replace", "path": "/forms/8/imageableArea/right", "value": 210001}])", "forms[8].imageableArea.right: needs an integer from 4231 to 210000"},
    {R"([{"op": "replace", "path": "/forms/1/name", "value": "a4"}])", "forms[1].name: named twice"},
    {R"([{"op": "add", "path": "/forms/0/flags", "value": "system"}])", "forms[0].flags: needs \"builtin\""},
    {R"([{"op": "replace", "path": "/papers/0/id", "value": 0}])", "papers[0].id: needs an integer from 1 to 65535"},
    {R"([{"op": "replace", "path": "/mediaTypes/2/id", "value": 65536}])", "mediaTypes[2].id: needs an integer from 1 to 65535"},
    {R"([{"op": "remove", "path": "/printerData/2/name"}])", "printerData[2].name: missing"},
    {R"([{"op": "replace", "path": "/printerData/3/type", "value": "REG_WORD"}])", "printerData[3].type: unknown type 'REG_WORD'"},
    {R"([{"op": "replace", "path": "/printerData/3/value", "value": "1"}])", "printerData[3].value: REG_DWORD needs an integer"},
    {R"([{"op": "replace", "path": "/printerData/3/value", "value": 4294967296}])", "printerData[3].value: REG_DWORD needs an integer"},
    {R"([{"op": "replace", "path": "/printerData/3/value", "value": true}])", "printerData[3].value: REG_DWORD needs an integer"},
    {R"([{"op": "replace", "path": "/printerData/0/value", "value": 5}])", "printerData[0].value: REG_SZ needs a string"},
    {R"([{"op": "replace", "path": "/printerData/8/value", "value": ["a", ""]}])", "printerData[8].value: REG_MULTI_SZ cannot hold an empty string"},
    {R"([{"op": "replace", "path": "/printerData/10/value", "value": -5}])", "printerData[10].value: REG_QWORD needs an integer"},
    {R"([{"op": "replace", "path": "/printerData/11/value", "value": "5156c"}])", "printerData[11].value: REG_BINARY needs"},
    {R"([{"op": "replace", "path": "/printerData/12/key", "value": "\\"}])", "printerData[12].key: needs a key name"},
    {R"([{"op": "replace", "path": "/registry/0/hive", "value": "HKXX"}])", "registry[0].hive: needs \"HKLM\""},
    {R"([{"op": "remove", "path": "/registry/1/name"}])", "registry[1].name: missing"},
    {R"([{"op": "replace", "path": "/jobs/0/submitted", "value": "2024-13-01 00:00:00.000"}])", "jobs[0].submitted: needs a UTC time"},
    {R"([{"op": "add", "path": "/files/D:\\x.ini", "value": ""}])", R"(files["D:\\x.ini"]: needs an absolute path)"},
    {R"([{"op": "add", "path": "/files/C:\\..\\..\\etc\\passwd", "value": ""}])", R"(files["C:\\..\\..\\etc\\passwd"]: needs an absolute path)"},
    {R"([{"op": "replace", "path": "/format", "value": 2}])", "format: needs an integer from 1 to 1"},
    // Anything that would be stored on top of something else of the same file.
    {R"({"printer": {"name": "P1", "name": "P2", "driver": "D"}, "driver": {"name": "D"}})",
     "printer.name: given twice in one object"},
    {R"({"printer": {"name": "P", "driver": "D"}, "driver": {"name": "D"},
        "printerData": [{"name": "a", "type": "REG_SZ", "value": "x"}, {"name": "b", "type": "REG_SZ", "value": "x", "value": "y"}]})",
     "printerData[1].value: given twice in one object"},
    {R"({"printer": {"name": "P", "driver": "D"}, "driver": {"name": "D"}, "files": {"C:\\a.ini": "1", "C:\\a.ini": "2"}})",
     R"(files["C:\\a.ini"]: given twice in one object)"},
    {R"([{"op": "add", "path": "/printerData/-", "value": {"name": "qvpassthrough", "type": "REG_DWORD", "value": 0}}])",
     "printerData[15].name: names the same value as printerData[1]"},
    {R"([{"op": "add", "path": "/registry/-", "value": {"hive": "HKEY_LOCAL_MACHINE", "key": "software\\quenvalle\\QV C4550 PS\\",
         "name": "installdir", "type": "REG_SZ", "value": ""}}])",
     "registry[3].name: names the same value as registry[0]"},
    {R"([{"op": "add", "path": "/registry/-", "value": {"hive": "HKLM",
         "key": "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\qv c4550 ps\\PrinterDriverData",
         "name": "QVModelName", "type": "REG_SZ", "value": ""}}])",
     "registry[3].name: names the same value as printerData[0]"},
    {R"([{"op": "add", "path": "/papers/-", "value": {"id": 9, "name": "A4 again"}}])", "papers[11].id: id 9 is also papers[0]"},
    {R"([{"op": "add", "path": "/jobs/-", "value": {"id": 12, "document": "again"}}])", "jobs[1].id: job id 12 is also jobs[0]"},
    {R"([{"op": "add", "path": "/files/c:\\windows\\system32\\spool\\drivers\\x64\\3\\qvdrv.ini", "value": ""}])",
     R"(names the same file as files["C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVDRV.INI"])"},
    {R"([{"op": "add", "path": "/files/C:\\", "value": ""}])", R"(files["C:\\"]: needs the path of a file, not of a folder)"},
    {R"([{"op": "add", "path": "/files/C:\\Windows\\", "value": ""}])", R"(files["C:\\Windows\\"]: needs the path of a file)"},
    // Refusals that depend on the machine, after parts of the definition were written.
    {R"([{"op": "remove", "path": "/driver"}, {"op": "add", "path": "/printer/driver", "value": "QV Unknown"}])",
     "printer.driver: the machine has no driver \"QV Unknown\""},
    {R"([{"op": "add", "path": "/registry/-", "value": {"hive": "HKCU", "key": "Software\\Quenvalle\\Session\\Sub",
         "name": "x", "type": "REG_DWORD", "value": 1}}])",
     "registry[3].key: cannot make a lasting key below a volatile one"},
    {R"([{"op": "add", "path": "/files/C:\\Windows", "value": ""}])", R"(files["C:\\Windows"]: is a folder of the machine)"},
    {R"([{"op": "add", "path": "/files/C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVDRV.INI\\sub.txt", "value": ""}])",
     R"(QVDRV.INI\\sub.txt"]: a part of the path is a file, not a folder)"},
    {R"([{"op": "replace", "path": "/jobs/0/id", "value": 77}])", "jobs[0].id: job 77 belongs to printer \"Other\""},
    {R"([{"op": "add", "path": "/accounts", "value": [{"name": "carol", "domain": "D", "sid": "S-1-x"}]}])",
     "accounts[0].sid: needs a security identifier"},
    {R"([{"op": "add", "path": "/accounts", "value": [{"name": "carol", "domain": "D", "sid": "S-1-5-21-9-1001",
        "memberOf": ["S-1-5-21-9-1001"]}]}])",
     "accounts[0].memberOf[0]: names no group of \"accounts\""},
    {R"([{"op": "add", "path": "/accounts", "value": [{"name": "G", "domain": "D", "sid": "S-1-5-21-9-1201", "kind": "team"},
        {"name": "H", "domain": "D", "sid": "s-1-5-21-9-1201", "kind": "group"}]}])",
     "accounts[1].sid: is also accounts[0].sid"},
    {R"([{"op": "add", "path": "/files/C:\\A.txt", "value": {"from": "../qv-c4550.json"}}])",
     R"(files["C:\\A.txt"]: names "../qv-c4550.json", which is not a file beside the definition)"},
    {R"([{"op": "add", "path": "/files/C:\\A.txt", "value": {"from": "missing.txt"}}])",
     R"(files["C:\\A.txt"]: names "missing.txt", which cannot be read beside the definition)"},
};

TEST_F(MachineTest, BadDefinitionsAreRefusedNamingTheFieldAndLeaveTheMachineUnchanged) {
  Import(*machine_, SampleText());
  // The printer as it is before each refused import: other data than the sample's.
  machine_->SetPrinterData(kPrinter, u"", u"QVPassthrough", 4, qv::machine::EncodeDword(0));
  // Differs from the sample's file, so an import that wrote the file and then failed without
  // restoring it would show in the dump.
  machine_->WriteTextFile(std::u16string(kDriverFolder) + u"QVDRV.INI", "[General]\r\n");
  machine_->CreateRegistryKey(Hive::CurrentUser, u"Software\\Quenvalle\\Session", true);
  // Uses the driver that the sample's import has just added. Together with job 77 it sets up the
  // case in which a definition claims a job number that belongs to another printer.
  machine_->AddPrinter({.name = u"Other", .port = u"LPT1:", .driver = u"QV C4550 PS"});
  machine_->AddJob({.id = 77, .printer = u"Other", .document = u"kept"});
  const std::string before = Dump(*machine_);
  // Parsed once and reused: patch() returns a changed copy, so the fault of one case does not
  // carry over into the next.
  const json sample = json::parse(SampleText());
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.patch);
    // Two characters are tested because the text "[]" also starts with a bracket but is a whole
    // definition, not a patch. A patch starts with "[{", and everything else is used as it stands.
    std::string text = c.patch[0] == '[' && c.patch[1] == '{' ? sample.patch(json::parse(c.patch)).dump() : c.patch;
    try {
      Import(*machine_, text);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
    }
    // Compared after each case and not once at the end, so that the trace names the very case that
    // left something behind. The later cases also count on finding the machine as it was.
    EXPECT_TRUE(SameDump(before, Dump(*machine_)));
  }
}

TEST(PrinterDefinitions, NamesLongerThanTheRegistryAllowsAreRefusedByPath) {
  // The first data entry sits exactly on both limits, 255 characters for a key name and 16383 for
  // a value name, and must pass. Its whole key path is longer than 255, so the limit applies to a
  // single key in the path. The second entry and the registry key are one character over.
  json def = {{"printer", {{"name", "P"}, {"driver", "D"}}},
              {"driver", {{"name", "D"}}},
              {"printerData", {{{"key", "PrinterDriverData\\" + std::string(255, 'k')}, {"name", std::string(16383, 'v')},
                                {"type", "REG_DWORD"}, {"value", 1}},
                               {{"name", std::string(16384, 'v')}, {"type", "REG_DWORD"}, {"value", 1}}}},
              {"registry", {{{"hive", "HKLM"}, {"key", "SOFTWARE\\" + std::string(256, 'k')}, {"name", ""},
                             {"type", "REG_DWORD"}, {"value", 1}}}}};
  try {
    // No file source is passed, as this definition has no files.
    ParsePrinterDefinition(def.dump());
    ADD_FAILURE() << "accepted";
  } catch (const InputError& e) {
    // Both problems arrive in one exception, in the order of the definition, so the parser goes on
    // after the first. The entry on the limits and the empty registry name are not among them.
    EXPECT_EQ(e.Problems(), (std::vector<std::string>{
                                "printerData[1].name: a value name holds at most 16383 characters",
                                "registry[0].key: a key name holds at most 255 characters"}));
  }
}

TEST_F(MachineTest, AFileThatCannotBeWrittenUndoesTheWholeImport) {
  Import(*machine_, SampleText());
  machine_->WriteTextFile(std::u16string(kDriverFolder) + u"QVDRV.INI", "[General]\r\n");
  // The sample holds 1 here, so a row written by the import and not rolled back would change the
  // dump.
  machine_->SetPrinterData(kPrinter, u"", u"QVPassthrough", 4, qv::machine::EncodeDword(0));
  machine_->WriteTextFile(u"C:\\Windows\\win.ini", "[fonts]\r\n");
  const std::string before = Dump(*machine_);
  auto sample = json::parse(SampleText());
  // Written after the database rows and the first files; its name is too long for the host.
  sample["files"]["C:\\Windows\\" + std::string(300, 'x') + ".txt"] = "x";
  // A file that the machine does not have yet, so undoing the import must delete it and not just
  // restore old contents. The JSON library sorts object keys, and "S" comes before "x", so this
  // file stands ahead of the one that fails.
  sample["files"]["C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVNEW.INI"] = "new";
  // The long name is a valid Windows path to the parser, so the failure comes from the host while
  // files are being written, and it is a MachineError.
  EXPECT_THROW(Import(*machine_, sample.dump()), MachineError);
  EXPECT_TRUE(SameDump(before, Dump(*machine_)));
}

// A value as a definition writes it, the bytes stored, and how it is shown again.
struct Encoding {
  const char* type;
  const char* value;  // JSON
  // Given with a length where the bytes contain zeros, since a string_view made from a plain
  // literal ends at the first one.
  std::string_view bytes;
  const char* shown;  // JSON; null: value
};

const Encoding kEncodings[] = {
    {"REG_SZ", R"("QV")", {"Q\0V\0\0\0", 6}, nullptr},
    {"REG_SZ", R"("")", {"\0\0", 2}, nullptr},
    {"REG_SZ", R"("\u00e9\ud83d\ude00")", {"\xe9\0\x3d\xd8\x00\xde\0\0", 8}, nullptr},
    {"REG_EXPAND_SZ", R"("%SystemRoot%")", {"%\0S\0y\0s\0t\0e\0m\0R\0o\0o\0t\0%\0\0\0", 26}, nullptr},
    {"REG_MULTI_SZ", R"(["a", "bc"])", {"a\0\0\0b\0c\0\0\0\0\0", 12}, nullptr},
    {"REG_MULTI_SZ", R"([])", {"\0\0", 2}, nullptr},
    {"REG_DWORD", "0", {"\0\0\0\0", 4}, nullptr},
    {"REG_DWORD", "4294967295", "\xff\xff\xff\xff", nullptr},
    {"REG_DWORD", "305419896", "\x78\x56\x34\x12", nullptr},
    {"REG_QWORD", "18446744073709551615", "\xff\xff\xff\xff\xff\xff\xff\xff", nullptr},
    {"REG_QWORD", "1", {"\x01\0\0\0\0\0\0\0", 8}, nullptr},
    {"REG_BINARY", R"("51 56 C4 00")", {"QV\xc4\0", 4}, R"("5156c400")"},
    {"REG_BINARY", R"("")", "", nullptr},
};

TEST_F(MachineTest, TypedValuesAreStoredInTheirRegistryEncodingAndShownBack) {
  for (const auto& c : kEncodings) {
    SCOPED_TRACE(std::string(c.type) + " " + c.value);
    json def = {{"printer", {{"name", "P"}, {"driver", "D"}}},
                {"driver", {{"name", "D"}}},
                {"printerData", {{{"name", "v"}, {"type", c.type}, {"value", json::parse(c.value)}}}}};
    // The same printer is imported in each round and replaces the one before along with its data,
    // so v holds the value of the current case.
    Import(*machine_, def.dump());
    auto stored = machine_->PrinterData(u"P", u"", u"v");
    // ASSERT leaves the test at a missing value, because the lines below dereference it.
    ASSERT_TRUE(stored);
    EXPECT_EQ(qv::machine::RegistryTypeName(stored->type), c.type);
    EXPECT_BYTES(c.bytes, stored->data);
    // Closes the circle: what is shown has the form that a definition accepts, so it equals the
    // value put in, except where the table gives another spelling.
    EXPECT_EQ(json::parse(qv::machine::ValueToJson(*stored)),
              json({{"type", c.type}, {"value", json::parse(c.shown ? c.shown : c.value)}}));
  }
}

TEST(TypedValues, StoredValuesOutOfShapeAreShownAsHex) {
  // Each case is a type number with its raw bytes. A DWORD of 3 bytes, a QWORD of 4 and a string
  // with an odd number of bytes do not fit their types and fall back to hex. Type 5 is shown as
  // hex although its 4 bytes would make a number, and the unknown type 42 appears under its
  // number.
  const std::pair<RegistryValue, const char*> cases[] = {
      {{4, {1, 2, 3}}, R"({"type": "REG_DWORD", "hex": "010203"})"},
      {{11, {1, 0, 0, 0}}, R"({"type": "REG_QWORD", "hex": "01000000"})"},
      {{1, {'a', 0, 'b'}}, R"({"type": "REG_SZ", "hex": "610062"})"},
      {{1, {'a', 0, 'b', 0}}, R"({"type": "REG_SZ", "value": "ab"})"},  // no terminator: shown whole
      {{5, {0, 0, 0, 1}}, R"({"type": "REG_DWORD_BIG_ENDIAN", "hex": "00000001"})"},
      {{42, {}}, R"({"type": "42", "hex": ""})"},
  };
  for (const auto& [value, shown] : cases)
    EXPECT_EQ(json::parse(qv::machine::ValueToJson(value)), json::parse(shown)) << shown;
}

TEST(TypedValues, CommandLineWordsBecomeValues) {
  using qv::machine::ValueFromArguments;
  // Numbers may be given in hex on the command line: 0x10 is stored as 16.
  EXPECT_EQ(ValueFromArguments("REG_DWORD", {"0x10"}).data, qv::machine::EncodeDword(16));
  EXPECT_EQ(ValueFromArguments("REG_MULTI_SZ", {"a", "b"}).data, qv::machine::EncodeMultiString({u"a", u"b"}));
  EXPECT_EQ(ValueFromArguments("REG_SZ", {"x y"}).data, qv::machine::EncodeString(u"x y"));
  // The first element spells out its type so that the list's type can be deduced and the others
  // can be plain braces. A number has to be valid as a whole, so 12abc is not read as 12, and
  // 0x100000000 is one more than a DWORD can hold. REG_SZ takes exactly one word: both none and
  // two are refused.
  for (auto [type, words] : {std::pair<const char*, std::vector<std::string>>{"REG_DWORD", {"12abc"}},
                             {"REG_DWORD", {"-1"}},
                             {"REG_DWORD", {"0x100000000"}},
                             {"REG_SZ", {}},
                             {"REG_SZ", {"a", "b"}},
                             {"REG_NONE", {"x"}},
                             {"REG_BINARY", {"0g"}},
                             {"REG_SZ", {"caf\xe9"}},  // Latin-1, not UTF-8
                             {"REG_EXPAND_SZ", {"\xed\xa0\x80"}},  // an encoded surrogate
                             {"REG_MULTI_SZ", {"ok", "\xc3"}}})
    EXPECT_THROW(ValueFromArguments(type, words), InputError) << type;
}

TEST(DataPaths, TheLastBackslashSeparatesKeyFromName) {
  using qv::machine::ParseDataPath;
  // A text without a backslash, or with nothing before it, falls back to the key
  // PrinterDriverData. With several backslashes, everything before the last one is the key.
  const std::tuple<std::u16string_view, std::u16string_view, std::u16string_view> cases[] = {
      {u"QVPassthrough", u"PrinterDriverData", u"QVPassthrough"},
      {u"PrinterDriverData\\BidiCache\\MODEL_NAME", u"PrinterDriverData\\BidiCache", u"MODEL_NAME"},
      {u"QVSettings\\Tray", u"QVSettings", u"Tray"},
      {u"\\Tray", u"PrinterDriverData", u"Tray"},
  };
  for (const auto& [text, key, name] : cases) {
    auto path = ParseDataPath(text);
    EXPECT_EQ(path.key, key);
    EXPECT_EQ(path.name, name);
  }
  // A trailing backslash leaves no value name, which is an error here and not a request for the
  // whole key.
  EXPECT_THROW(ParseDataPath(u"PrinterDriverData\\"), InputError);
  EXPECT_THROW(ParseDataPath(u""), InputError);
  // The same limits as in a definition, 255 for a key and 16383 for a name: both pass together
  // when met exactly, and each fails when exceeded by one.
  EXPECT_NO_THROW(ParseDataPath(std::u16string(255, u'k') + u"\\" + std::u16string(16383, u'v')));
  EXPECT_THROW(ParseDataPath(std::u16string(256, u'k') + u"\\x"), InputError);
  EXPECT_THROW(ParseDataPath(u"k\\" + std::u16string(16384, u'v')), InputError);
}

TEST_F(MachineTest, UnknownPrintersAndMissingValuesAreInputErrors) {
  Import(*machine_, SampleText());
  // An unknown printer is an error even when merely shown, instead of giving an empty list.
  EXPECT_THROW(qv::machine::ShowMachine(*machine_, u"QV Other"), InputError);
  EXPECT_THROW(qv::machine::PrinterDataAt(*machine_, kPrinter, u"Missing"), InputError);
  // Writing to a printer that does not exist is refused before its value name matters.
  EXPECT_THROW(qv::machine::SetPrinterDataAt(*machine_, u"QV Other", u"x", {4, {0, 0, 0, 0}}), InputError);
}

TEST_F(MachineTest, DeclaredAccountsAreStoredWithTheirGroupMemberships) {
  json def = json::parse(SampleText());
  // The membership names the group's SID with a small "s", while the group declares it with a
  // capital one; they must still be matched. The group stands in the same list, where the import
  // looks for it.
  def["accounts"] = json::parse(R"([
    {"name": "Accounting", "domain": "QVCORP", "sid": "S-1-5-21-7-7-7-1201", "kind": "group"},
    {"name": "carol", "domain": "QVCORP", "sid": "S-1-5-21-7-7-7-1001", "memberOf": ["s-1-5-21-7-7-7-1201"]}
  ])");
  auto summary = ImportPrinterDefinition(*machine_, ParsePrinterDefinition(def.dump(), SampleFiles()));
  // A group counts as an account, so the two entries make 2.
  EXPECT_EQ(summary.accounts, 2u);
  EXPECT_NE(qv::machine::DescribeImport(summary).find("added 2 accounts\n"), std::string::npos);
  // Taken before the statement is made and released after it is destroyed, because locals go in
  // reverse order.
  auto lock = machine_->Database().Lock();
  // The table keeps SIDs in upper case, so the member is looked up in that form and the group's
  // SID is raised before the join.
  auto q = machine_->Database().Prepare(
      "SELECT u.name, u.kind FROM group_members g JOIN users u ON upper(u.sid) = g.group_sid_upper "
      "WHERE g.member_sid_upper = 'S-1-5-21-7-7-7-1001'");
  ASSERT_TRUE(q.Step());
  EXPECT_EQ(q.Text(0), "Accounting");
  // Kind 2 is how "group" in the definition is stored.
  EXPECT_EQ(q.Int(1), 2);
}

}  // namespace
