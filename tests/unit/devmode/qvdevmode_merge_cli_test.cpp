// qvdevmode merge as a support engineer runs it: the built binary on a machine with a printer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <fstream>
#include <sstream>

#include "platform/machine/machine.h"
#include "platform/machine/printer_json.h"
#include "platform/machine/tool_machine.h"
#include "support/run_tool.h"
#include "support/temp_machine.h"

namespace {

namespace fs = std::filesystem;

using Result = qv::testing::ToolResult;
using qv::testing::ReadAll;

const std::string kSeed19 = std::string(QV_DEVMODE_SEED_DIR) + "/layout_00010019.bin";

std::string Expanded(const std::string& stored) {
  std::string record(20480, '\0');
  uLongf length = record.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(record.data()), &length,
                       reinterpret_cast<const Bytef*>(stored.data()) + 12, stored.size() - 12),
            Z_OK);
  record.resize(length);
  return record;
}

// A stored form of record as the driver writes one: its 12-byte header, then the stream.
std::string Stored(const std::string& record) {
  std::string stored(5096, '\0');
  stored.replace(0, 12, record, 0, 12);
  stored[4] = 'I', stored[5] = 'U';  // "QVUI" (0x51565549) in place of "QVED"
  uLongf length = stored.size() - 12;
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(stored.data()) + 12, &length,
                      reinterpret_cast<const Bytef*>(record.data()), record.size(), 6),
            Z_OK);
  return stored;
}

class QvDevModeMergeCli : public ::testing::Test {
 protected:
  QvDevModeMergeCli() {
    auto machine = qv::machine::Machine::Create(At("m"));
    machine->SetCurrentUser({u"bob", u"CORP", u"S-1-5-21-1-2-3-1105", 1});
    machine->AddPrinter({.name = u"QV Office", .port = u"IP_10.0.0.7", .driver = u"QV Universal PS"});
  }
  fs::path At(const std::string& name) const { return dir_.Path() / name; }

  Result Run(std::vector<std::string> args) const {
    args.insert(args.begin(), QVDEVMODE_PATH);
    if (args[1] != "show") args.insert(args.end(), {"--machine", At("m").string()});
    return qv::testing::RunTool(dir_.Path(), std::move(args));
  }

  qv::testing::TempDir dir_;
};

TEST_F(QvDevModeMergeCli, MergesOnThePrinterAndPrintsThePublicDeviceMode) {
  ASSERT_EQ(Run({"default", "-o", At("d.bin").string()}).exitCode, 0);
  std::ofstream(At("public.json")) << R"({"dmCopies": 4, "dmDuplex": 2})";
  const Result r = Run({"merge", "--printer", "QV Office", "--public", At("public.json").string(),
                        At("d.bin").string(), "-o", At("m.bin").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto pub = nlohmann::json::parse(r.out);
  EXPECT_EQ(pub["dmCopies"], 4);
  EXPECT_EQ(pub["dmDuplex"], 2);
  EXPECT_EQ(Run({"show", At("m.bin").string(), "--field", "copies"}).out, "4\n");
  EXPECT_EQ(Run({"show", At("m.bin").string(), "--field", "userName"}).out, "\"bob\"\n");
}

// In the spooler a conversion marks the upgrade complete on the printer.
TEST_F(QvDevModeMergeCli, ConvertsAsTheSpooler) {
  const Result r = Run({"merge", "--printer", "QV Office", "--convert", "--as-process",
                        "C:\\Windows\\System32\\spoolsv.exe", kSeed19, "-o", At("c.bin").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Run({"show", At("c.bin").string(), "--field", "dwVersion"}).out, "65569\n");
  auto machine = qv::machine::Machine::Open(At("m"));
  EXPECT_TRUE(machine->PrinterData(u"QV Office", u"", u"UpgradeOEMDevModeComplete"));
}

TEST_F(QvDevModeMergeCli, AnUnknownPrinterOrABadFileExitsWithTwo) {
  ASSERT_EQ(Run({"default", "-o", At("d.bin").string()}).exitCode, 0);
  Result r = Run({"merge", "--printer", "Nope", At("d.bin").string(), "-o", At("m.bin").string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("printer \"Nope\" is not on the machine"), std::string::npos) << r.err;
  std::ofstream(At("short.bin")) << "QV";
  r = Run({"merge", "--printer", "QV Office", At("short.bin").string(), "-o", At("m.bin").string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("short.bin"), std::string::npos) << r.err;
  fs::create_directory(At("dir"));
  r = Run({"merge", "--printer", "QV Office", At("dir").string(), "-o", At("m.bin").string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find(At("dir").string() + ": is a folder"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(At("m.bin")));
}

// The driver makes a default record of a record it cannot use, without a word; the tool does
// the same and says what was wrong and where.
TEST_F(QvDevModeMergeCli, ARecordTheDriverCannotUseGivesTheDefaultsWithAWarning) {
  ASSERT_EQ(Run({"default", "-o", At("d.bin").string()}).exitCode, 0);
  std::string damaged = ReadAll(At("d.bin"));
  damaged.replace(12, 40, 40, 'Z');
  const struct {
    std::string name, bytes, why;
  } cases[] = {
      {"damaged.bin", damaged, "the compressed data from offset 12 is not a valid zlib stream"},
      {"short19.bin", Stored(Expanded(ReadAll(kSeed19)).substr(0, 5000)),
       "cannot convert layout 0x00010019: record shorter than its layout (offset 5000, record of 5000 bytes)"},
      {"short21.bin", Stored(Expanded(ReadAll(At("d.bin"))).substr(0, 13000)),
       "the record of the current layout 0x00010021 expands to 13000 bytes, not 14000"},
  };
  for (const auto& c : cases) {
    std::ofstream(At(c.name), std::ios::binary) << c.bytes;
    const Result r = Run({"merge", "--printer", "QV Office", At(c.name).string(), "-o", At("m.bin").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with("qvdevmode: warning: " + At(c.name).string() + ": ")) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the driver would use the defaults"), std::string::npos) << r.err;
    EXPECT_EQ(Run({"show", At("m.bin").string(), "--field", "dwVersion"}).out, "65569\n");
  }
}

// An expanded record of an older layout is not what the driver is handed; the hint leads to
// the command that reads it.
TEST_F(QvDevModeMergeCli, AnExpandedOlderLayoutIsRefusedWithAHintThatWorks) {
  std::ofstream(At("e19.bin"), std::ios::binary) << Expanded(ReadAll(kSeed19));
  const Result r = Run({"merge", "--printer", "QV Office", At("e19.bin").string(), "-o", At("m.bin").string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("qvdevmode convert"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("pack"), std::string::npos) << r.err;
  EXPECT_EQ(Run({"convert", At("e19.bin").string(), "-o", At("c.bin").string()}).exitCode, 0);
}

// The README's promise on the sample machine: a merge by a program whose name the driver
// remembers writes the job counter and "AppName" into the printer's per-user preset key.
TEST_F(QvDevModeMergeCli, OnTheSampleMachineAMergeWritesTheJobCounterAndAppName) {
  {
    auto machine = qv::machine::Machine::Create(At("sample"));
    qv::machine::ImportPrinterDefinition(*machine,
                                         qv::machine::ParseSamplePrinterDefinition());
  }
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), QVDEVMODE_PATH);
    args.insert(args.end(), {"--machine", At("sample").string()});
    return qv::testing::RunTool(dir_.Path(), std::move(args));
  };
  ASSERT_EQ(run({"default", "-o", At("d.bin").string()}).exitCode, 0);
  const Result r = run({"merge", "--printer", "QV C4550 PS", "--as-process",
                        "C:\\Program Files\\Microsoft Office\\OUTLOOK.EXE", At("d.bin").string(), "-o",
                        At("m.bin").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto machine = qv::machine::Machine::Open(At("sample"));
  auto guid = machine->PrinterData(u"QV C4550 PS", u"QVPresetRoot", u"QVRestrictedUserGuid");
  ASSERT_TRUE(guid);
  std::u16string preset(reinterpret_cast<const char16_t*>(guid->data.data()), guid->data.size() / 2 - 1);
  const std::u16string key = u"Software\\Quenvalle\\" + preset;
  EXPECT_TRUE(machine->RegistryValueOf(qv::machine::Hive::CurrentUser, key, u"iJobCount"));
  auto appName = machine->RegistryValueOf(qv::machine::Hive::CurrentUser, key, u"AppName");
  ASSERT_TRUE(appName);
  EXPECT_EQ(std::string(appName->data.begin(), appName->data.end()), std::string("OUTLOOK.EXE", 12));
}

// A machine that cannot be used is not bad input: exit 1, as in qvmachine.
TEST_F(QvDevModeMergeCli, ADamagedMachineExitsWithOne) {
  ASSERT_EQ(Run({"default", "-o", At("d.bin").string()}).exitCode, 0);
  std::ofstream(At("m") / "machine.db", std::ios::trunc) << "not a database at all, just text";
  Result r = Run({"default", "-o", At("d2.bin").string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  r = Run({"merge", "--printer", "QV Office", At("d.bin").string(), "-o", At("m.bin").string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_FALSE(fs::exists(At("m.bin")));
}

}  // namespace
