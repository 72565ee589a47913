// qvdevmode as a support engineer runs it: the built binary, by path, on files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_machine.h"

namespace {

namespace fs = std::filesystem;

using Result = qv::testing::ToolResult;
using qv::testing::ReadAll;

class QvDevModeCli : public ::testing::Test {
 protected:
  QvDevModeCli() {
    qv::machine::Machine::Create(dir_.Path() / "m")->SetCurrentUser({u"bob", u"CORP", u"S-1-5-21-1-2-3-1105", 1});
  }
  fs::path At(const std::string& name) const { return dir_.Path() / name; }

  // Runs qvdevmode with the arguments (no shell), in the scratch folder, on its machine.
  Result Run(std::vector<std::string> args) const {
    args.insert(args.begin(), QVDEVMODE_PATH);
    if (args[1] != "show") args.insert(args.end(), {"--machine", At("m").string()});
    return qv::testing::RunTool(dir_.Path(), std::move(args));
  }

  qv::testing::TempDir dir_;
};

TEST_F(QvDevModeCli, DefaultShowPackReproducesTheRecord) {
  ASSERT_EQ(Run({"default", "-o", At("d.bin").string()}).exitCode, 0);
  EXPECT_EQ(fs::file_size(At("d.bin")), 5096u);
  const Result shown = Run({"show", At("d.bin").string()});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.out.find("\"form\": \"stored\""), std::string::npos);
  std::ofstream(At("d.json")) << shown.out;
  ASSERT_EQ(Run({"pack", At("d.json").string(), "-o", At("p.bin").string(), "--expanded"}).exitCode, 0);
  EXPECT_EQ(fs::file_size(At("p.bin")), 14000u);
  const Result again = Run({"show", At("p.bin").string()});
  EXPECT_EQ(again.out.substr(again.out.find('\n', 2)), shown.out.substr(shown.out.find('\n', 2)));
  EXPECT_EQ(Run({"show", At("p.bin").string(), "--field", "wmName"}).out, "\" [none]\"\n");
}

TEST_F(QvDevModeCli, BadInputExitsWithTwoSaysWhatAndWritesNothing) {
  std::ofstream(At("bad.json")) << R"({"wmAngle": 45, "wmAngel": 45})";
  std::ofstream(At("public.json")) << R"({"dmPaperSize": 9, "dmColour": 2})";
  std::ofstream(At("short.bin")) << "QVUI";
  // The fields are read at the current layout's positions, so no other version can be packed.
  std::ofstream(At("older.json")) << R"({"dwVersion": 65561, "copies": 2})";
  std::ofstream(At("size.json")) << R"({"wmEnabled": 1, "wmFontSize": 0})";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"pack", At("bad.json").string(), "-o", At("out.bin").string()}, "bad.json: unknown field \"wmAngel\""},
      {{"convert", At("short.bin").string(), "-o", At("out.bin").string()}, "shorter than the 12-byte header"},
      {{"default", "--public", At("public.json").string(), "-o", At("out.bin").string()}, "unknown field \"dmColour\""},
      {{"pack", At("older.json").string(), "-o", At("out.bin").string()},
       "older.json: field dwVersion: 0x00010019 is not the current layout"},
      {{"pack", At("older.json").string(), "-o", At("out.bin").string(), "--expanded"}, "use qvdevmode convert"},
      {{"pack", At("size.json").string(), "-o", At("out.bin").string()},
       "size.json: field wmFontSize: expected a number from 1 to 1000 points"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(At("out.bin")));
  }
}

// A folder or a missing file is bad input named by its path, never a crash.
TEST_F(QvDevModeCli, InputsThatCannotBeReadExitWithTwoAndNameTheFile) {
  fs::create_directory(At("dir"));
  const std::string dir = At("dir").string(), missing = At("missing.bin").string();
  const std::vector<std::vector<std::string>> cases = {
      {"show", dir},
      {"show", missing},
      {"convert", dir, "-o", At("out.bin").string()},
      {"pack", dir, "-o", At("out.bin").string()},
      {"default", "--public", dir, "-o", At("out.bin").string()},
      {"convert", missing, "-o", At("out.bin").string()},
  };
  for (const auto& args : cases) {
    const Result r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args[1] << ": " << r.err;
    const std::string& named = args[1] == "--public" ? args[2] : args[1];
    EXPECT_NE(r.err.find("qvdevmode: " + named + ": "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(At("out.bin")));
  }
}

// The output goes through OUT.tmp; a failed write says so and leaves neither file.
TEST_F(QvDevModeCli, AnOutputThatCannotBeWrittenExitsWithOneAndLeavesNothing) {
  fs::create_directory(At("dir"));
  for (const fs::path& out : {At("dir"), At("no-such-folder") / "out.bin"}) {
    const Result r = Run({"default", "-o", out.string()});
    EXPECT_EQ(r.exitCode, 1) << out;
    EXPECT_NE(r.err.find("qvdevmode: " + out.string() + ": cannot be written"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(fs::path(out).concat(".tmp"))) << out;
  }
  EXPECT_TRUE(fs::is_empty(At("dir")));
}

// A machine that cannot be used is no fault of the input: exit 1, with what to do about it.
TEST_F(QvDevModeCli, AMissingMachineExitsWithOneAndIsNamed) {
  const Result r = qv::testing::RunTool(
      dir_.Path(), {QVDEVMODE_PATH, "default", "-o", At("out.bin").string(), "--machine", At("nope").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("qvdevmode: no such machine: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("restore"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(At("out.bin")));
}

TEST_F(QvDevModeCli, ConvertWritesTheCurrentLayoutInStoredForm) {
  const std::string seed = std::string(QV_DEVMODE_SEED_DIR) + "/layout_00010019.bin";
  ASSERT_EQ(Run({"convert", seed, "-o", At("c.bin").string()}).exitCode, 0);
  EXPECT_EQ(Run({"show", At("c.bin").string(), "--field", "dwVersion"}).out, "65569\n");
}

}  // namespace
