// The example document printed with qvprint on the sample printer for a table of settings. Each
// job must pass the strict PJL checker, render in Ghostscript without an error into the expected
// number of sheets, and show what was asked. The pictures of every case stay in
// build/<preset>/e2e-output/<case> for a look when one fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/tool_machine.h"
#include "rendered_job.h"
#include "support/pjl_checker.h"
#include "support/run_tool.h"
#include "support/temp_machine.h"

namespace qv::testing {
namespace {

const std::string kDocument = std::string(QV_EXAMPLES_DIR) + "/report.ps";  // 4 pages

struct Printed {
  int exitCode = -1;
  std::string message;
  std::string job;
  RenderedJob rendered;
};

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() { qv::machine::ImportPrinterDefinition(*machine_, qv::machine::ParseSamplePrinterDefinition()); }

  Printed Print(const std::string& name, std::vector<std::string> args, const std::string& document = kDocument) {
    const auto folder = std::filesystem::path(QV_E2E_OUTPUT_DIR) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::vector<std::string> command = {QV_QVPRINT, "--machine", machine_.Root().string(), "--printer",
                                        "QV C4550 PS", "--output", (folder / "job.prn").string()};
    command.insert(command.end(), args.begin(), args.end());
    command.push_back(document);
    Printed p;
    const ToolResult run = RunTool(folder, command);
    p.exitCode = run.exitCode;
    p.message = run.out + run.err;
    if (run.exitCode != 0) return p;
    p.job = ReadAll(folder / "job.prn");
    p.rendered = Render(p.job, folder);
    return p;
  }

  TempMachine machine_;
};

// What a case asks and what its pictures must show.
struct Case {
  const char* name;
  std::vector<std::string> args;
  size_t sheets;
  std::vector<std::string> inStream;  // texts the job must carry
  std::function<void(const Printed&)> check;
};

// The watermark's red across the middle of the sheet.
void RedAcrossTheCentre(const Printed& p) {
  for (const Picture& sheet : p.rendered.sheets) {
    EXPECT_GT(sheet.Count(0.2, 0.3, 0.8, 0.7, IsRed), 40) << "no red watermark in the middle of a sheet";
  }
}

// A job without the watermark's procedures or its capture.
void NoWatermark(const Printed& p) {
  EXPECT_EQ(p.job.find("QVDrawWaterMarkFirst"), std::string::npos);
  EXPECT_EQ(p.job.find("qvcount"), std::string::npos);
}

// Ink in every cell of an N-up sheet of `columns` x `rows` cells (on the picture as rendered).
std::function<void(const Printed&)> InkInCells(int columns, int rows) {
  return [=](const Printed& p) {
    ASSERT_FALSE(p.rendered.sheets.empty());
    const Picture& sheet = p.rendered.sheets[0];
    for (int c = 0; c < columns; ++c)
      for (int r = 0; r < rows; ++r) {
        const double x0 = double(c) / columns, y0 = double(r) / rows;
        EXPECT_GT(sheet.Count(x0, y0, x0 + 1.0 / columns, y0 + 1.0 / rows, IsInk), 20)
            << "cell " << c << "," << r << " is empty";
      }
  };
}

// Sheets of the given size in points (their aspect as rendered).
std::function<void(const Printed&)> SheetOf(double width, double length) {
  return [=](const Printed& p) {
    ASSERT_FALSE(p.rendered.sheets.empty());
    const Picture& sheet = p.rendered.sheets[0];
    EXPECT_NEAR(double(sheet.height) / sheet.width, length / width, 0.02);
  };
}

const Case kCases[] = {
    {"plain", {}, 4, {"@PJL ENTER LANGUAGE=POSTSCRIPT", "@PJL COMMENT \"QV C4550 PS (", "; PScript "}, nullptr},
    {"watermark_grey", {"--watermark", "DRAFT", "--set", "wmPattern=8"}, 4, {"QVDrawWaterMarkFirst"}, nullptr},
    {"watermark_red", {"--watermark", "DRAFT", "--watermark-color", "red", "--set", "wmPattern=8"}, 4,
     {"setrgbcolor"}, RedAcrossTheCentre},
    {"watermark_red_landscape",
     {"--watermark", "DRAFT", "--watermark-color", "red", "--set", "wmPattern=8", "--orientation", "landscape"},
     4, {"QVWMAngleForLandscape"}, RedAcrossTheCentre},
    {"watermark_screen_grey", {"--watermark", "DRAFT", "--set", "wmPattern=1"}, 4, {"/QVWMPattern exch def"}, nullptr},
    // An empty text is no watermark, even when the watermark is on.
    {"watermark_empty_text", {"--set", "wmEnabled=1", "--set", "wmText="}, 4, {}, NoWatermark},
    {"two_up", {"--pages-per-sheet", "2"}, 2, {"definenup"}, InkInCells(1, 2)},
    {"four_up", {"--pages-per-sheet", "4"}, 1, {"definenup"}, InkInCells(2, 2)},
    {"nine_up", {"--pages-per-sheet", "9"}, 1, {"definenup"}, nullptr},
    {"duplex_long", {"--duplex", "long"}, 4, {"/Duplex true/Tumble false"}, nullptr},
    {"duplex_short", {"--duplex", "short"}, 4, {"/Duplex true/Tumble true"}, nullptr},
    {"stored_private_pin", {"--store", "private", "--pin", "4711"}, 4,
     {"@PJL SET HOLDTYPE=PRIVATE\n", "@PJL SET HOLDKEY=\"4711\"\n"}, nullptr},
    {"accounting_timestamp", {"-o", "QVJobAccounting=QVJOBACCT_JOBACNT_TIMESTAMP"}, 4,
     {"@PJL SET JOBATTR=\"JobAcct1=", "@PJL SET TIMESTAMP=\""}, nullptr},
    {"media_type", {"--media-type", "Transparency"}, 4, {}, nullptr},
    {"staple", {"-o", "StapleLocation=1left"}, 4, {"StapleDetails"}, nullptr},
    {"punch", {"-o", "Punching=2Holes"}, 4, {"%%BeginFeature: *Punching 2Holes"}, nullptr},
    {"stored_proof", {"--store", "proof"}, 4, {"@PJL SET HOLD=PROOF\n"}, nullptr},
    {"stored_public", {"--store", "public"}, 4, {"@PJL SET HOLD=ON\n", "@PJL SET HOLDTYPE=PUBLIC\n"}, nullptr},
    {"stored_store_pin", {"--store", "store", "--pin", "1234"}, 4,
     {"@PJL SET HOLD=STORE\n", "@PJL SET HOLDKEY=\"1234\"\n"}, nullptr},
    {"accounting_job", {"-o", "QVJobAccounting=QVJOBACCT_JOBACNT"}, 4, {"@PJL SET JOBATTR=\"JobAcct1="}, nullptr},
    {"accounting_colour", {"-o", "QVJobAccounting=QVJOBACCT_JOBACNT_COLORAUTH"}, 4,
     {"@PJL SET JOBATTR=\"JobAcct6="}, nullptr},
    {"accounting_groups", {"-o", "QVJobAccounting=QVJOBACCT_JOBACNT_GROUPNAME"}, 4,
     {"@PJL SET JOBATTR=\"JobAcct9="}, nullptr},
    {"paper_letter", {"--paper", "Letter"}, 4, {"/PageSize[612 792]"}, SheetOf(612, 792)},
    {"paper_custom", {"--paper", "Custom.200x300mm"}, 4, {"%%BeginFeature: *CustomPageSize True"},
     SheetOf(200 * 72 / 25.4, 300 * 72 / 25.4)},
    {"image_shift", {"--set", "shiftFront=1", "--set", "shiftFrontX=10"}, 4, {"<</ImageShiftFront true"}, nullptr},
};

TEST_F(EndToEnd, EverySettingPrintsAStrictJobThatGhostscriptRenders) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Printed p = Print(c.name, c.args);
    ASSERT_EQ(p.exitCode, 0) << p.message;
    EXPECT_TRUE(IsStrictPjlJob(p.job));
    EXPECT_EQ(p.rendered.exitCode, 0) << p.rendered.output;
    EXPECT_EQ(p.rendered.output.find("Error"), std::string::npos) << p.rendered.output;
    EXPECT_EQ(p.rendered.sheets.size(), c.sheets);
    for (const std::string& text : c.inStream) EXPECT_NE(p.job.find(text), std::string::npos) << text;
    if (c.check) c.check(p);
  }
}

// How much redder than grey the middle of a picture is: the document is grey, so only a red
// watermark counts, and a screen counts by its tone.
long Redness(const Picture& sheet) {
  long sum = 0;
  for (int y = static_cast<int>(0.3 * sheet.height); y < static_cast<int>(0.7 * sheet.height); ++y)
    for (int x = static_cast<int>(0.2 * sheet.width); x < static_cast<int>(0.8 * sheet.width); ++x) {
      const unsigned char* p = sheet.At(x, y);
      sum += std::max(0, p[0] - (p[1] + p[2]) / 2);
    }
  return sum;
}

// The screens are dot screens for the job's resolution (600 dpi): each dot of a mask is about one
// printer pixel. A picture at a lower resolution samples dots smaller than its pixels, so it
// shows a screen solid (36 and 72 dpi) or not at all (150 dpi), depending only on where the
// pixel centres fall. So these jobs are rendered at 600 dpi and averaged down to 75 dpi, where
// every screen shows its text as a tint that deepens with the pattern index.
TEST_F(EndToEnd, ScreenedWatermarksShowTheirTextInATintByPattern) {
  const struct {
    const char* name;
    const char* pattern;
    std::vector<std::string> more;
    size_t sheets;
  } cases[] = {
      {"screen_red_0", "wmPattern=0", {}, 4},
      {"screen_red_3", "wmPattern=3", {}, 4},
      {"screen_red_7", "wmPattern=7", {}, 4},
      {"screen_red_8", "wmPattern=8", {}, 4},
      {"screen_red_3_two_up", "wmPattern=3", {"--pages-per-sheet", "2"}, 2},
  };
  std::vector<long> firstSheet;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--watermark", "DRAFT", "--watermark-color", "red", "--set", c.pattern};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const Printed p = Print(c.name, args);
    ASSERT_EQ(p.exitCode, 0) << p.message;
    const RenderedJob fine = Render(p.job, std::filesystem::path(QV_E2E_OUTPUT_DIR) / c.name / "600dpi", 600, 8);
    EXPECT_EQ(fine.exitCode, 0) << fine.output;
    EXPECT_EQ(fine.output.find("Error"), std::string::npos) << fine.output;
    ASSERT_EQ(fine.sheets.size(), c.sheets);
    // The lightest screen still gives every sheet a tint of 14 over some 5800 pixels of text.
    for (const Picture& sheet : fine.sheets) EXPECT_GT(Redness(sheet), 25000) << "no red text in the middle";
    if (c.more.empty()) firstSheet.push_back(Redness(fine.sheets[0]));
  }
  ASSERT_EQ(firstSheet.size(), 4u);
  for (size_t i = 1; i < firstSheet.size(); ++i) {
    EXPECT_GT(firstSheet[i], firstSheet[i - 1] * 11 / 10) << "pattern " << cases[i].pattern << " is not denser";
  }
}

TEST_F(EndToEnd, RotatedPagesAreThePlainPagesUpsideDown) {
  const Printed plain = Print("rotate_plain", {});
  const Printed turned = Print("rotate_180", {"--set", "rotate180=1"});
  ASSERT_EQ(plain.exitCode, 0) << plain.message;
  ASSERT_EQ(turned.exitCode, 0) << turned.message;
  ASSERT_EQ(turned.rendered.sheets.size(), 4u);
  const Picture& a = plain.rendered.sheets[0];
  const Picture& b = turned.rendered.sheets[0];
  ASSERT_EQ(a.width, b.width);
  int same = 0, inked = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const bool ink = IsInk(a.At(x, y));
      inked += ink;
      same += ink && IsInk(b.At(a.width - 1 - x, a.height - 1 - y));
    }
  ASSERT_GT(inked, 100);
  EXPECT_GT(same, inked * 8 / 10) << "the turned page is not the plain one upside down";
}

TEST_F(EndToEnd, BadInputIsRefusedWithExit2AndNoJob) {
  const auto folder = std::filesystem::path(QV_E2E_OUTPUT_DIR) / "bad_input";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "not-dsc.ps") << "%!PS\n/x 1 def showpage\n";
  std::ofstream(folder / "letter.txt") << "Dear reader,\nthis is a letter of a few words.\n";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--printer", "No Such Printer", kDocument}, "No Such Printer"},
      {{"--printer", "QV C4550 PS", "-o", "Stapler=1left", kDocument}, "Stapler"},
      {{"--printer", "QV C4550 PS", "-o", "StapleLocation=9holes", kDocument}, "9holes"},
      {{"--printer", "QV C4550 PS", "--set", "colour=3", kDocument}, "colour"},
      {{"--printer", "QV C4550 PS", "--pages-per-sheet", "3", kDocument}, "pages-per-sheet"},
      {{"--printer", "QV C4550 PS", "--set", "scaleFactor=nan", kDocument}, "field scaleFactor"},
      {{"--printer", "QV C4550 PS", "--watermark", "DRAFT", "--set", "wmFontSize=0", kDocument}, "field wmFontSize"},
      {{"--printer", "QV C4550 PS", (folder / "not-dsc.ps").string()}, "DSC"},
      {{"--printer", "QV C4550 PS", (folder / "missing.ps").string()}, "missing.ps"},
      {{"--printer", "QV C4550 PS", "--copies", "0", kDocument}, "--copies must be 1 to 9999"},
      {{"--printer", "QV C4550 PS", "--copies", "10000", kDocument}, "--copies must be 1 to 9999"},
      // Custom sizes outside the PPD's range, or no numbers at all, with the range they must be in.
      {{"--printer", "QV C4550 PS", "--paper", "Custom.0x0", kDocument},
       "paper \"Custom.0x0\": a custom page size must be from 252 x 360 to 842 x 1191 points"},
      {{"--printer", "QV C4550 PS", "--paper", "Custom.-500x-500", kDocument}, "\"Custom.-500x-500\": a custom"},
      {{"--printer", "QV C4550 PS", "--paper", "Custom.1e308x1e308", kDocument}, "\"Custom.1e308x1e308\": a custom"},
      {{"--printer", "QV C4550 PS", "--paper", "Custom.nanxnan", kDocument}, "\"Custom.nanxnan\": a custom"},
      {{"--printer", "QV C4550 PS", "-o", "PageSize=Custom.0x0", kDocument}, "\"Custom.0x0\": a custom"},
      {{"--printer", "QV C4550 PS", "--paper", "Custom.0x0", (folder / "letter.txt").string()},
       "paper \"Custom.0x0\": a custom page size must be from 252 x 360"},
  };
  const auto jobCount = [&] {
    auto jobs = machine_->Database().Prepare("SELECT COUNT(*) FROM jobs");
    return jobs.Step() ? jobs.Int(0) : -1;
  };
  const auto jobsBefore = jobCount();  // the sample printer's example job
  for (const auto& c : cases) {
    std::vector<std::string> command = {QV_QVPRINT, "--machine", machine_.Root().string()};
    command.insert(command.end(), c.args.begin(), c.args.end());
    const ToolResult run = RunTool(folder, command);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_EQ(jobCount(), jobsBefore) << "a refused job was left in the spooler";
}

// --user prints the whole job as that user's account: the header, the stored job's user, the
// document's %%For and the accounting lines name it; the machine's own user is the next job's.
TEST_F(EndToEnd, TheUserOptionPrintsTheJobAsThatUser) {
  const Printed asJohn = Print("user_john", {"--user", "john smith", "--store", "public"});
  ASSERT_EQ(asJohn.exitCode, 0) << asJohn.message;
  EXPECT_TRUE(IsStrictPjlJob(asJohn.job));
  for (const char* text : {"@PJL COMMENT \"Username: john~20smith;", "@PJL SET JOBATTR=\"JobAcct1=john~20smith\"\n",
                           "@PJL SET USERNAME=\"JOHN~20SMITH\"\n", "%%For: JOHN~20SMITH\r\n"})
    EXPECT_NE(asJohn.job.find(text), std::string::npos) << text;
  EXPECT_EQ(asJohn.job.find("alice"), std::string::npos) << "the machine's user is in the job";
  EXPECT_EQ(asJohn.job.find("ALICE"), std::string::npos) << "the machine's user is in the job";

  const Printed asOwner = Print("user_own", {"--store", "public"});
  ASSERT_EQ(asOwner.exitCode, 0) << asOwner.message;
  for (const char* text : {"@PJL COMMENT \"Username: alice;", "@PJL SET JOBATTR=\"JobAcct1=alice\"\n",
                           "%%For: ALICE\r\n"})
    EXPECT_NE(asOwner.job.find(text), std::string::npos) << text;
  EXPECT_EQ(asOwner.job.find("john"), std::string::npos);
  EXPECT_EQ(machine_->Setting(qv::machine::setting::kUserSid), "S-1-5-21-3623811015-3361044348-30300820-1013");
}

// Jobs that start together on a machine that has no plug-in module yet each install it; none
// may pull the file from under another that has already loaded it.
TEST_F(EndToEnd, JobsStartedTogetherOnANewMachineAllPrint) {
  constexpr int kJobs = 4;
  std::vector<ToolResult> runs(kJobs);
  std::vector<std::filesystem::path> folders;
  for (int i = 0; i < kJobs; ++i) {
    folders.push_back(std::filesystem::path(QV_E2E_OUTPUT_DIR) / ("together_" + std::to_string(i)));
    std::filesystem::remove_all(folders.back());
    std::filesystem::create_directories(folders.back());
  }
  {
    std::vector<std::jthread> submitters;
    for (int i = 0; i < kJobs; ++i) {
      submitters.emplace_back([&, i] {
        runs[i] = RunTool(folders[i], {QV_QVPRINT, "--machine", machine_.Root().string(), "--printer", "QV C4550 PS",
                                       "--output", (folders[i] / "job.prn").string(), kDocument});
      });
    }
  }
  for (int i = 0; i < kJobs; ++i) {
    EXPECT_EQ(runs[i].exitCode, 0) << runs[i].err;
    EXPECT_TRUE(IsStrictPjlJob(ReadAll(folders[i] / "job.prn")));
  }
}

}  // namespace
}  // namespace qv::testing
