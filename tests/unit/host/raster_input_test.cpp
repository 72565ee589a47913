#include "host/raster_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/drawn_document.h"
#include "host/image_postscript.h"
#include "host/jpeg_input.h"
#include "host/print_job.h"
#include "support/raster_maker.h"

std::string RasterInputProblem(const std::uint8_t* data, std::size_t size);
std::string JpegInputProblem(const std::uint8_t* data, std::size_t size);

namespace qv::host {
namespace {

using qv::testing::MakeRaster;
using qv::testing::PatternPicture;
using qv::testing::RasterOptions;
using qv::testing::RasterPicture;

std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Every page of the document read back: headers and decoded lines.
std::vector<RasterPicture> ReadBack(const std::vector<std::uint8_t>& bytes, std::vector<RasterPage>& headers,
                                    std::string& error) {
  std::istringstream in(Text(bytes));
  RasterReader reader(in);
  std::vector<RasterPicture> pages;
  if (!reader.ReadStart(error)) return pages;
  RasterPage page;
  while (reader.NextPage(page, error)) {
    RasterPicture picture{page.width, page.height, page.rgb, {}};
    picture.samples.resize(page.lineBytes() * page.height);
    for (unsigned y = 0; y < page.height; ++y) {
      if (!reader.ReadLine(picture.samples.data() + y * page.lineBytes(), error)) return pages;
    }
    headers.push_back(page);
    pages.push_back(picture);
  }
  return pages;
}

TEST(RasterReader, ReadsBackEveryLineOfGreyAndColourPages) {
  const struct {
    const char* name;
    bool apple, rgb, blackInk;
    unsigned width, pages;
  } cases[] = {
      {"PWG grey, one pixel wide", false, false, false, 1, 1},
      {"PWG grey, odd width, two pages", false, false, false, 37, 2},
      {"PWG RGB, odd width", false, true, false, 29, 1},
      {"PWG RGB, two pages", false, true, false, 64, 2},
      {"PWG black ink comes out as grey", false, false, true, 23, 1},
      {"Apple grey", true, false, false, 31, 2},
      {"Apple RGB, odd width", true, true, false, 45, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RasterPicture> pictures;
    for (unsigned n = 0; n < c.pages; ++n) pictures.push_back(PatternPicture(c.width, 30 + n, c.rgb, n));
    RasterOptions options;
    options.apple = c.apple;
    options.blackInk = c.blackInk;
    options.dpi = 150;
    options.duplex = true;
    options.tumble = true;
    std::vector<RasterPage> headers;
    std::string error;
    const auto back = ReadBack(MakeRaster(pictures, options), headers, error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(back.size(), pictures.size());
    for (size_t n = 0; n < back.size(); ++n) {
      EXPECT_EQ(back[n].samples, pictures[n].samples) << "page " << n + 1;
      EXPECT_EQ(headers[n].width, pictures[n].width);
      EXPECT_EQ(headers[n].xdpi, 150u);
      EXPECT_TRUE(headers[n].duplex && headers[n].tumble);
      EXPECT_NEAR(headers[n].pageWidth, c.width * 72.0 / 150, 1e-9);
    }
  }
}

// A small PWG page whose header field at `offset` is replaced.
std::vector<std::uint8_t> PwgWithField(size_t offset, std::uint32_t value) {
  auto bytes = MakeRaster({PatternPicture(9, 6, true, 0)}, RasterOptions{});
  for (int k = 0; k < 4; ++k) bytes[4 + offset + k] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
  return bytes;
}

// An Apple raster RGB page header of the size given, at 300 dpi, and no lines.
std::vector<std::uint8_t> ApplePage(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes = {'U', 'N', 'I', 'R', 'A', 'S', 'T', 0, 0, 0, 0, 1};
  std::vector<std::uint8_t> header(32, 0);
  header[0] = 24, header[1] = 1;
  for (int k = 0; k < 4; ++k) {
    header[12 + k] = static_cast<std::uint8_t>(width >> (24 - 8 * k));
    header[16 + k] = static_cast<std::uint8_t>(height >> (24 - 8 * k));
    header[20 + k] = static_cast<std::uint8_t>(300u >> (24 - 8 * k));
  }
  bytes.insert(bytes.end(), header.begin(), header.end());
  return bytes;
}

TEST(RasterReader, RefusesDocumentsThatLieOrEndEarly) {
  auto twoPages = MakeRaster({PatternPicture(9, 6, false, 0), PatternPicture(9, 6, false, 1)}, RasterOptions{});
  auto cut = [](std::vector<std::uint8_t> bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
  };
  RasterOptions appleThree;
  appleThree.apple = true;
  appleThree.declaredPages = 3;
  RasterOptions cmyk;
  cmyk.apple = true;
  cmyk.colorSpace = 6;
  // A run of 3 pixels where 1 is left: a line of 2 literal pixels, then a repeat of 3.
  std::vector<std::uint8_t> overrun = cut(MakeRaster({PatternPicture(3, 1, false, 0)}, RasterOptions{}), 4 + 1796);
  overrun.insert(overrun.end(), {0, 255, 10, 20, 2, 30});
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"no sync word", {'R', 'a', 'S', '3', 0, 0}, "sync word"},
      {"the second page cut in its lines", cut(twoPages, twoPages.size() - 3), "page 2, line"},
      {"a header cut short", cut(twoPages, 4 + 1000), "page header is cut short"},
      {"CMYK", MakeRaster({PatternPicture(5, 5, false, 0)}, cmyk), "colour space 6"},
      {"a colour space of no kind", PwgWithField(400, 62), "colour space 62"},
      {"16 bits a colour", PwgWithField(384, 16), "16 bits per colour"},
      {"bytes a line that do not fit the width", PwgWithField(392, 28), "bytes a line"},
      {"a page size that the pixels do not have", PwgWithField(352, 100), "does not match"},
      {"no resolution", PwgWithField(276, 0), "resolution"},
      {"planes, not pixels", PwgWithField(396, 1), "colour order"},
      {"a run past the line's end", overrun, "passes the line's end"},
      {"Apple raster with fewer pages than its header", MakeRaster({PatternPicture(5, 5, true, 0)}, appleThree),
       "ends after 1 of the 3 pages"},
      {"no pages", {'R', 'a', 'S', '2'}, "no pages"},
      {"a page of more samples than print", ApplePage(100000, 30000), "more than 2 GiB"},
  };
  const auto folder = std::filesystem::temp_directory_path() / "raster_input_test";
  std::filesystem::create_directories(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = (folder / "bad.pwg").string();
    qv::testing::WriteBytes(path, c.bytes);
    try {
      ReadRasterOutline(path);
      ADD_FAILURE() << "taken";
    } catch (const JobError& e) {
      EXPECT_EQ(e.exitCode, 2);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("bad.pwg: ", 0), 0u) << e.what();
    }
  }
  std::filesystem::remove_all(folder);
}

TEST(JpegInput, ReadsSizeComponentsAndDensityAndRefusesDamage) {
  const auto colour = qv::testing::MakeJpeg(PatternPicture(33, 17, true, 0), 300);
  const auto grey = qv::testing::MakeJpeg(PatternPicture(8, 9, false, 0));
  JpegInfo info;
  std::string error;
  ASSERT_TRUE(ReadJpegInfo(colour.data(), colour.size(), info, error)) << error;
  EXPECT_EQ(info.width, 33u);
  EXPECT_EQ(info.height, 17u);
  EXPECT_EQ(info.components, 3);
  EXPECT_EQ(info.xdpi, 300);
  ASSERT_TRUE(ReadJpegInfo(grey.data(), grey.size(), info, error)) << error;
  EXPECT_EQ(info.components, 1);
  EXPECT_EQ(info.xdpi, 0);

  std::vector<std::uint8_t> damaged(colour.begin(), colour.begin() + 40);
  EXPECT_FALSE(ReadJpegInfo(damaged.data(), damaged.size(), info, error));
  EXPECT_NE(error, "");
  const std::uint8_t notJpeg[] = {0xFF, 0xD8, 0xFF, 0x00, 0x01, 0x02};
  EXPECT_FALSE(ReadJpegInfo(notJpeg, sizeof notJpeg, info, error));
}

// The ASCII85 text decoded again (whitespace skipped, "z" for four zeros, "~>" ends).
std::string DecodeAscii85(std::string_view text) {
  std::string out;
  std::uint32_t value = 0;
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '~') break;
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

TEST(Ascii85Writer, RoundTripsInLinesThatStartWithASpace) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data += static_cast<char>((i * 7919) % 251);
  data.append(8, '\0');  // "z"
  for (const size_t size : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{5}, data.size()}) {
    std::string text;
    Ascii85Writer writer([&](std::string_view s) { text += s; });
    // In two pieces, split inside a group.
    const size_t half = size / 2 + (size > 2 ? 1 : 0);
    writer.Put(reinterpret_cast<const unsigned char*>(data.data()), std::min(half, size));
    writer.Put(reinterpret_cast<const unsigned char*>(data.data()) + std::min(half, size), size - std::min(half, size));
    writer.End();
    EXPECT_EQ(DecodeAscii85(text), data.substr(0, size)) << size;
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "~>");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 78u);
      if (line != "~>") {
        EXPECT_EQ(line[0], ' ') << line;
      }
    }
  }
}

TEST(PlacePicture, FollowsThePrintScaling) {
  // A 200 x 400 sheet with an imageable area of 180 x 360 from (10, 20).
  const PaperGeometry page{200, 400, 10, 20, 190, 380};
  const struct {
    const char* name;
    double width, length;
    PrintScaling scaling;
    ImageBox box, clip;
  } cases[] = {
      {"auto: a picture of the sheet stands at its top left", 199, 398, PrintScaling::kAuto, {0, 2, 199, 398},
       {0, 0, 200, 400}},
      {"auto: any other is fit", 90, 90, PrintScaling::kAuto, {10, 110, 180, 180}, {10, 20, 180, 360}},
      {"fit: the whole picture, centred", 360, 360, PrintScaling::kFit, {10, 110, 180, 180}, {10, 20, 180, 360}},
      {"fill: the area covered, centred", 360, 360, PrintScaling::kFill, {-80, 20, 360, 360}, {10, 20, 180, 360}},
      {"none: its own size, centred", 40, 60, PrintScaling::kNone, {80, 170, 40, 60}, {10, 20, 180, 360}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Placement p = PlacePicture(c.width, c.length, page, c.scaling);
    EXPECT_NEAR(p.box.x, c.box.x, 1e-9);
    EXPECT_NEAR(p.box.y, c.box.y, 1e-9);
    EXPECT_NEAR(p.box.width, c.box.width, 1e-9);
    EXPECT_NEAR(p.box.height, c.box.height, 1e-9);
    EXPECT_NEAR(p.clip.x, c.clip.x, 1e-9);
    EXPECT_NEAR(p.clip.width, c.clip.width, 1e-9);
    EXPECT_NEAR(p.clip.height, c.clip.height, 1e-9);
  }
}

// The seeds of the raster_input and jpeg_input fuzz targets run as ordinary tests.
template <typename Problem>
int RunSeeds(const char* folder, Problem problem) {
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(problem(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "") << entry.path();
    ++seeds;
  }
  return seeds;
}

TEST(FuzzSeeds, EveryRasterAndJpegSeedRunsThroughItsTarget) {
  EXPECT_GT(RunSeeds(QV_RASTER_INPUT_SEED_DIR, RasterInputProblem), 0);
  EXPECT_GT(RunSeeds(QV_JPEG_INPUT_SEED_DIR, JpegInputProblem), 0);
}

}  // namespace
}  // namespace qv::host
