// qvdevmode merge as a support engineer runs it: the built binary on a machine with a printer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
  const auto pub = nlohmann::json::parse(r.out);
  EXPECT_EQ(pub["dmCopies"], 4);
  EXPECT_EQ(pub["dmDuplex"], 2);
  EXPECT_EQ(Run({"show", At("m.bin").string(), "--field", "copies"}).out, "4\n");
  EXPECT_EQ(Run({"show", At("m.bin").string(), "--field", "userName"}).out, "\"bob\"\n");
}

// In the spooler a conversion marks the upgrade complete on the printer.
TEST_F(QvDevModeMergeCli, ConvertsAsTheSpooler) {
  const std::string seed = std::string(QV_DEVMODE_SEED_DIR) + "/layout_00010019.bin";
  const Result r = Run({"merge", "--printer", "QV Office", "--convert", "--as-process",
                        "C:\\Windows\\System32\\spoolsv.exe", seed, "-o", At("c.bin").string()});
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
  EXPECT_FALSE(fs::exists(At("m.bin")));
}

// The README's promise on the sample machine: a merge by a program whose name the driver
// remembers writes the job counter and "AppName" into the printer's per-user preset key.
TEST_F(QvDevModeMergeCli, OnTheSampleMachineAMergeWritesTheJobCounterAndAppName) {
  {
    auto machine = qv::machine::Machine::Create(At("sample"));
    qv::machine::ImportPrinterDefinition(*machine,
                                         qv::machine::ParsePrinterDefinition(qv::machine::SamplePrinterDefinition()));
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
