// Raster pages (PWG and Apple raster) and photos (JPEG) printed with qvprint: drawn through the
// plug-in's image hooks, rendered back with Ghostscript and compared with the pixels they came
// from; a photo's DCT data in the job as the file has them; and documents that cannot be printed
// refused before any job is made. The pictures stay in build/<preset>/e2e-output/<case>.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine/db.h"
#include "platform/machine/tool_machine.h"
#include "support/raster_maker.h"
#include "rendered_job.h"
#include "support/pjl_checker.h"
#include "support/run_tool.h"
#include "support/temp_machine.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPrinter = "QV C4550 PS";

class RasterEndToEnd : public ::testing::Test {
 protected:
  RasterEndToEnd() { qv::machine::ImportPrinterDefinition(*machine_, qv::machine::ParseSamplePrinterDefinition()); }

  static fs::path Folder(const std::string& name) {
    const fs::path folder = fs::path(QV_E2E_OUTPUT_DIR) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
  }

  ToolResult Qvprint(const fs::path& folder, const fs::path& document, std::vector<std::string> args) {
    std::vector<std::string> command = {"/usr/bin/timeout", "-s", "KILL", "120", QV_QVPRINT, "--machine",
                                        machine_.Root().string(), "--printer", kPrinter, "--output",
                                        (folder / "job.prn").string()};
    command.insert(command.end(), args.begin(), args.end());
    command.push_back(document.string());
    return RunTool(folder, command);
  }

  int JobCount() {
    auto q = machine_->Database().Prepare("SELECT COUNT(*) FROM jobs");
    q.Step();
    return static_cast<int>(q.Int(0));
  }

  TempMachine machine_;
};

// Pixels of the sheet that differ from the raster's (grey compared with each channel) by more
// than the tolerance; the sheet is rendered at the raster's resolution from the top left.
int DifferentPixels(const Picture& sheet, const RasterPicture& page, int tolerance) {
  int different = 0;
  for (unsigned y = 0; y < page.height && static_cast<int>(y) < sheet.height; ++y) {
    for (unsigned x = 0; x < page.width && static_cast<int>(x) < sheet.width; ++x) {
      const unsigned char* got = sheet.At(static_cast<int>(x), static_cast<int>(y));
      const std::uint8_t* want = page.samples.data() + (static_cast<size_t>(y) * page.width + x) * (page.rgb ? 3 : 1);
      for (int k = 0; k < 3; ++k) {
        if (std::abs(got[k] - want[page.rgb ? k : 0]) > tolerance) {
          ++different;
          break;
        }
      }
    }
  }
  return different;
}

TEST_F(RasterEndToEnd, RasterPagesPrintAsTheirPixelsAtTheirOwnResolution) {
  // A4 (595 x 842 points) at 36 dpi is 297.5 x 421 pixels: the pages are 297 pixels wide, an
  // odd width just short of the sheet; at 72 dpi 595. 5 x 7 inches is no size of the PPD: the
  // job's paper becomes that custom size.
  const struct {
    const char* name;
    bool apple, rgb, blackInk;
    unsigned dpi, pages;
    unsigned width = 297, height = 421;
  } cases[] = {
      {"pwg_grey_two_pages", false, false, false, 36, 2},
      {"pwg_rgb", false, true, false, 36, 1},
      {"pwg_black_ink", false, false, true, 36, 1},
      {"pwg_rgb_72dpi", false, true, false, 72, 1, 595, 842},
      {"urf_rgb_two_pages", true, true, false, 36, 2},
      {"urf_grey", true, false, false, 36, 1},
      {"pwg_rgb_5x7_inches", false, true, false, 36, 1, 180, 252},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = Folder(std::string("raster_") + c.name);
    std::vector<RasterPicture> pages;
    for (unsigned n = 0; n < c.pages; ++n) pages.push_back(PatternPicture(c.width, c.height, c.rgb, n));
    RasterOptions options;
    options.apple = c.apple;
    options.dpi = c.dpi;
    options.blackInk = c.blackInk;
    const fs::path document = folder / (c.apple ? "page.urf" : "page.pwg");
    WriteBytes(document.string(), MakeRaster(pages, options));
    const ToolResult run = Qvprint(folder, document, {});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string job = ReadAll(folder / "job.prn");
    EXPECT_TRUE(IsStrictPjlJob(job));
    EXPECT_NE(job.find("/FlateDecode filter >> image"), std::string::npos);
    const RenderedJob rendered = Render(job, folder, static_cast<int>(c.dpi));
    EXPECT_EQ(rendered.exitCode, 0) << rendered.output;
    ASSERT_EQ(rendered.sheets.size(), pages.size());
    for (size_t n = 0; n < pages.size(); ++n) {
      EXPECT_NEAR(rendered.sheets[n].height, static_cast<int>(c.height), 1) << "not a sheet of the raster's size";
      EXPECT_LE(DifferentPixels(rendered.sheets[n], pages[n], 6), 0) << "sheet " << n + 1;
    }
  }
}

TEST_F(RasterEndToEnd, RasterPagesTakeThePluginsNupAndTheHeadersDuplexAndCopies) {
  const fs::path folder = Folder("raster_nup_duplex");
  RasterOptions options;
  options.dpi = 36;
  options.duplex = true;
  options.copies = 2;
  const fs::path document = folder / "pages.pwg";
  WriteBytes(document.string(),
             MakeRaster({PatternPicture(297, 421, true, 0), PatternPicture(297, 421, true, 1)}, options));
  const ToolResult run = Qvprint(folder, document, {"--pages-per-sheet", "2"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("2 pages on 1 sheets"), std::string::npos) << run.out;
  const std::string job = ReadAll(folder / "job.prn");
  EXPECT_NE(job.find("definenup"), std::string::npos);
  EXPECT_NE(job.find("DuplexNoTumble"), std::string::npos) << "the header's duplex is not asked for";
  EXPECT_NE(job.find("/NumCopies 2"), std::string::npos) << "the header's copies are not asked for";
  const RenderedJob rendered = Render(job, folder);
  ASSERT_EQ(rendered.sheets.size(), 2u);  // two copies of the sheet
  // Both halves of the sheet (turned a quarter for 2 up) hold a page.
  EXPECT_GT(rendered.sheets[0].Count(0, 0, 1, 0.5, IsInk), 1000);
  EXPECT_GT(rendered.sheets[0].Count(0, 0.5, 1, 1, IsInk), 1000);
}

// A booklet reorders the pages (each drawn again from its offset in the file) and the plug-in's
// watermark lands on every page: 4 pages filled with the grey 1 - n/16 give two sides, the
// right-hand page in the upper half. A grey raster makes a grey job, so the red watermark
// prints black.
TEST_F(RasterEndToEnd, RasterPagesFoldIntoABookletWithThePluginsWatermark) {
  const fs::path folder = Folder("raster_booklet");
  std::vector<RasterPicture> pages;
  for (unsigned n = 1; n <= 4; ++n) {
    RasterPicture page{297, 421, false, {}};
    page.samples.assign(297 * 421, static_cast<std::uint8_t>(std::lround((1 - n / 16.0) * 255)));
    pages.push_back(page);
  }
  RasterOptions options;
  options.dpi = 36;
  const fs::path document = folder / "pages.pwg";
  WriteBytes(document.string(), MakeRaster(pages, options));
  const ToolResult run = Qvprint(folder, document,
                                 {"--set", "booklet=1", "--watermark", "DRAFT", "--watermark-color", "red"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const RenderedJob rendered = Render(ReadAll(folder / "job.prn"), folder);
  ASSERT_EQ(rendered.sheets.size(), 2u);
  const int upper[] = {1, 3}, lower[] = {4, 2};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("side " + std::to_string(i + 1));
    const Picture& side = rendered.sheets[i];
    EXPECT_EQ(PageIn(side, 0.3, 0.08, 0.7, 0.42), upper[i]);
    EXPECT_EQ(PageIn(side, 0.3, 0.58, 0.7, 0.92), lower[i]);
    EXPECT_GT(side.Count(0.05, 0.02, 0.95, 0.48, IsBlack), 40) << "no watermark on the upper page";
    EXPECT_GT(side.Count(0.05, 0.52, 0.95, 0.98, IsBlack), 40) << "no watermark on the lower page";
  }
}

// The ASCII85 data after the first occurrence of `head` in the job, decoded.
std::string Ascii85After(const std::string& job, const std::string& head) {
  size_t at = job.find(head);
  if (at == std::string::npos) return "";
  at += head.size();
  std::string out;
  std::uint32_t value = 0;
  int count = 0;
  for (; at < job.size() && job[at] != '~'; ++at) {
    const char c = job[at];
    if (c == ' ' || c == '\n') continue;
    if (c == 'z') {
      out.append(4, '\0');
      continue;
    }
    value = value * 85 + static_cast<std::uint32_t>(c - '!');
    if (++count == 5) {
      for (int k = 3; k >= 0; --k) out += static_cast<char>(value >> (8 * k));
      value = 0, count = 0;
    }
  }
  if (count > 0) {
    const int bytes = count - 1;
    for (int k = count; k < 5; ++k) value = value * 85 + 84;
    for (int k = 0; k < bytes; ++k) out += static_cast<char>(value >> (24 - 8 * k));
  }
  return out;
}

bool IsPhotoRed(const unsigned char* p) { return p[0] > 200 && p[1] < 70 && p[2] < 70; }

TEST_F(RasterEndToEnd, APhotoGoesIntoTheJobAsItsOwnDctDataWherePrintScalingSays) {
  // A red photo of 300 x 150 pixels at 72 dpi: 300 x 150 points. A4's imageable area is
  // 571 x 818 points from (12, 12).
  RasterPicture red{300, 150, true, {}};
  for (unsigned i = 0; i < red.width * red.height; ++i) red.samples.insert(red.samples.end(), {230, 20, 20});
  const std::vector<std::uint8_t> jpeg = MakeJpeg(red, 72);
  ASSERT_FALSE(jpeg.empty());
  const struct {
    const char* scaling;
    // Fractions of the sheet that must be red and that must be white.
    double red[4], white[4];
  } cases[] = {
      // Fit: the area's width, 285 points high, centred: about 0.33 to 0.67 of the length.
      {"fit", {0.05, 0.36, 0.95, 0.64}, {0.05, 0.05, 0.95, 0.30}},
      // None: 300 x 150 points in the middle: 0.25 to 0.75 across, 0.41 to 0.59 down.
      {"none", {0.28, 0.43, 0.72, 0.57}, {0.03, 0.03, 0.2, 0.97}},
      // Fill: the whole area.
      {"fill", {0.05, 0.05, 0.95, 0.95}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scaling);
    const fs::path folder = Folder(std::string("photo_") + c.scaling);
    const fs::path document = folder / "photo.jpg";
    WriteBytes(document.string(), jpeg);
    const ToolResult run = Qvprint(folder, document, {"--print-scaling", c.scaling});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string job = ReadAll(folder / "job.prn");
    EXPECT_TRUE(IsStrictPjlJob(job));
    EXPECT_EQ(Ascii85After(job, "/DCTDecode filter >> image\n"), std::string(jpeg.begin(), jpeg.end()))
        << "the DCT data are not the file's";
    const RenderedJob rendered = Render(job, folder);
    EXPECT_EQ(rendered.exitCode, 0) << rendered.output;
    ASSERT_EQ(rendered.sheets.size(), 1u);
    const Picture& sheet = rendered.sheets[0];
    const auto [rx0, ry0, rx1, ry1] = c.red;
    const int redArea = static_cast<int>((rx1 - rx0) * sheet.width) * static_cast<int>((ry1 - ry0) * sheet.height);
    EXPECT_GE(sheet.Count(rx0, ry0, rx1, ry1, IsPhotoRed), redArea * 95 / 100);
    const auto [wx0, wy0, wx1, wy1] = c.white;
    EXPECT_EQ(sheet.Count(wx0, wy0, wx1, wy1, IsInk), 0);
  }
}

TEST_F(RasterEndToEnd, RastersAndPhotosThatCannotBePrintedLeaveNoJob) {
  const fs::path folder = Folder("raster_bad_inputs");
  RasterOptions cmyk;
  cmyk.apple = true;
  cmyk.colorSpace = 6;
  RasterOptions lying;
  lying.apple = true;
  lying.declaredPages = 4;
  auto cut = [](std::vector<std::uint8_t> bytes, size_t less) {
    bytes.resize(bytes.size() - less);
    return bytes;
  };
  auto field = [](size_t offset, std::uint32_t value) {
    auto bytes = MakeRaster({PatternPicture(40, 30, false, 0)}, RasterOptions{});
    for (int k = 0; k < 4; ++k) bytes[4 + offset + k] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
    return bytes;
  };
  const auto jpeg = MakeJpeg(PatternPicture(40, 30, true, 0));
  std::vector<std::uint8_t> brokenJpeg(jpeg.begin(), jpeg.begin() + 6);
  brokenJpeg.insert(brokenJpeg.end(), 200, 0x55);
  const struct {
    const char* name;
    const char* file;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"a page cut short", "cut.pwg", cut(MakeRaster({PatternPicture(40, 30, true, 0)}, RasterOptions{}), 5), {},
       "the data end early"},
      {"bytes a line that the width does not have", "lying.pwg", field(392, 41), {}, "bytes a line"},
      {"an unknown colour space", "cmyk.urf", MakeRaster({PatternPicture(40, 30, true, 0)}, cmyk), {},
       "colour space 6"},
      {"16 bits a colour", "deep.pwg", field(384, 16), {}, "16 bits per colour"},
      {"fewer pages than the header gives", "short.urf", MakeRaster({PatternPicture(40, 30, true, 0)}, lying), {},
       "1 of the 4 pages"},
      {"a JPEG libjpeg refuses", "broken.jpg", brokenJpeg, {}, "the JPEG cannot be printed"},
      {"an unknown print scaling", "fine.jpg", jpeg, {"--print-scaling", "stretch"}, "print scaling"},
  };
  const int jobsBefore = JobCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path document = folder / c.file;
    WriteBytes(document.string(), c.bytes);
    const ToolResult run = Qvprint(folder, document, c.args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_EQ(JobCount(), jobsBefore) << "a refused document left a job in the spooler";
}

}  // namespace
}  // namespace qv::testing
