#include "host/document_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/dsc_reader.h"
#include "host/job_preview.h"
#include "host/job_settings_json.h"
#include "host/print_job.h"

std::string TextLayoutProblem(const std::uint8_t* data, std::size_t size);

namespace qv::host {
namespace {

// 10 columns (60 pt of Courier 10) and 3 lines (baselines 32, 20 and 8) a page.
constexpr PaperGeometry kSmallPaper{100, 100, 0, 0, 60, 40};

// The pages of the laid-out text: each line as "(string) baseline", as the PostScript has it.
std::vector<std::vector<std::string>> Pages(const std::string& text) {
  std::istringstream in(text);
  std::ostringstream out;
  const int count = LayOutText(in, out, kSmallPaper, "notes.txt");
  std::istringstream postscript(out.str());
  DscReader reader(postscript);
  std::string error;
  EXPECT_TRUE(reader.ReadHead(error)) << error;
  std::vector<std::vector<std::string>> pages;
  DscPage page;
  while (reader.NextPage(page, error)) {
    std::vector<std::string> lines;
    std::istringstream content(page.Content());
    for (std::string line; std::getline(content, line);) {
      if (line.size() > 2 && line.compare(line.size() - 2, 2, " L") == 0) lines.push_back(line.substr(0, line.size() - 2));
    }
    pages.push_back(lines);
  }
  EXPECT_EQ(error, "");
  EXPECT_EQ(static_cast<int>(pages.size()), count);
  return pages;
}

using P = std::vector<std::vector<std::string>>;

TEST(TextLayout, TabsWrapPageEndsLatin1AndReplacement) {
  const struct {
    const char* name;
    std::string text;
    P pages;
  } cases[] = {
      {"tab to the next stop of 8", "abc\tde\n", {{"(abc     de) 32.00"}}},
      {"a tab past the line's end wraps", "abcdefghi\tx", {{"(abcdefghi) 32.00", "(x) 20.00"}}},
      {"a long line wraps", "0123456789AB", {{"(0123456789) 32.00", "(AB) 20.00"}}},
      {"a full page goes on to the next", "1\n2\n3\n4", {{"(1) 32.00", "(2) 20.00", "(3) 8.00"}, {"(4) 32.00"}}},
      {"blank lines keep their place", "a\n\nb", {{"(a) 32.00", "(b) 8.00"}}},
      {"CR LF, CR and LF end one line each", "a\r\nb\rc\nd", {{"(a) 32.00", "(b) 20.00", "(c) 8.00"}, {"(d) 32.00"}}},
      {"a form feed starts a page", "a\fb", {{"(a) 32.00"}, {"(b) 32.00"}}},
      {"two form feeds leave a blank page", "a\f\fb", {{"(a) 32.00"}, {}, {"(b) 32.00"}}},
      {"a form feed at the end adds no page", "a\f", {{"(a) 32.00"}}},
      {"Latin-1 letters print as themselves", "\xc3\xa9t\xc3\xa9 \xc3\xbc\xc3\x9f", {{"(\\351t\\351 \\374\\337) 32.00"}}},
      {"invalid UTF-8 is replaced, not refused", "a\xff" "b\xc3(\xed\xa0\x80" "c", {{"(a?b?\\(???c) 32.00"}}},
      {"a cut sequence at the end", "ab\xe2\x82", {{"(ab?) 32.00"}}},
      {"string delimiters are escaped", "(x)\\y", {{"(\\(x\\)\\\\y) 32.00"}}},
      {"a byte order mark is dropped", "\xef\xbb\xbfok", {{"(ok) 32.00"}}},
      {"a stray control character prints as ?", "a\x1b" "b c d e", {{"(a?b c d e) 32.00"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Pages(c.text), c.pages);
  }
}

TEST(TextLayout, BinaryAndEmptyInputIsRefused) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "empty"},
      {"\xef\xbb\xbf", "empty"},  // a byte order mark alone
      {std::string("ab\0cd", 5), "NUL"},
      {std::string(16, '\x01') + "abcdefghijklmnopqrstuvwxyz", "binary"},
      {std::string(16, '\x89') + "abcdefghijklmnopqrstuvwxyz", "binary"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    std::ostringstream out;
    try {
      LayOutText(in, out, kSmallPaper, "x");
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const JobError& e) {
      EXPECT_EQ(e.exitCode, 2);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(TextLayoutFuzzSeeds, EverySeedGivesPagesTheReaderReadsBackOrIsRefused) {
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QV_TEXT_LAYOUT_SEED_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> seed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(TextLayoutProblem(seed.data(), seed.size()), "") << entry.path().filename();
    ++seeds;
  }
  EXPECT_GT(seeds, 0);
}

TEST(TextLayout, FitsCourierTenPointIntoTheImageableArea) {
  // A4 with the sample PPD's 12 pt margins.
  const TextLayout a4 = TextLayoutFor({595, 842, 12, 12, 583, 830});
  EXPECT_EQ(a4.columns, 95);
  EXPECT_EQ(a4.linesPerPage, 68);
  EXPECT_DOUBLE_EQ(a4.x, 12);
  EXPECT_GE(a4.firstBaseline - (a4.linesPerPage - 1) * a4.lineHeight - 2.5, 12);
}

TEST(DocumentInput, TheKindComesFromTheContent) {
  const auto folder = std::filesystem::temp_directory_path() / ("qv-kind-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const struct {
    const char* name;
    std::string bytes;
    DocumentKind kind;
  } cases[] = {
      {"report.txt", "%!PS-Adobe-3.0\n", DocumentKind::kPostScript},
      {"scan.ps", std::string(100, ' ') + "\n%PDF-1.7\n", DocumentKind::kPdf},
      {"late.pdf", std::string(1100, ' ') + "%PDF-1.7\n", DocumentKind::kText},
      {"notes", "Dear reader,\n", DocumentKind::kText},
      {"scan.txt", std::string("RaS2") + std::string(20, '\0'), DocumentKind::kPwgRaster},
      {"page.pdf", std::string("UNIRAST\0\0\0\0\1", 12), DocumentKind::kAppleRaster},
      {"photo", "\xFF\xD8\xFF\xE0", DocumentKind::kJpeg},
  };
  for (const auto& c : cases) {
    std::ofstream(folder / c.name, std::ios::binary) << c.bytes;
    EXPECT_EQ(DetectDocumentKind((folder / c.name).string()), c.kind) << c.name;
  }
  std::filesystem::remove_all(folder);
}

TEST(DocumentInput, ATextBecomesATemporaryFileThatGoesWithItsOwner) {
  const auto text = std::filesystem::temp_directory_path() / ("qv-text-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(text) << "one\ftwo\n";
  std::string made;
  {
    const PreparedDocument prepared = PrepareDocument(text.string(), kSmallPaper);
    made = prepared.path();
    EXPECT_NE(made, text.string());
    std::ifstream in(made);
    DscReader reader(in);
    std::string error;
    ASSERT_TRUE(reader.ReadHead(error)) << error;
    EXPECT_EQ(reader.header().title, "qv-text-" + std::to_string(::getpid()) + ".txt");
  }
  EXPECT_FALSE(std::filesystem::exists(made));
  std::filesystem::remove(text);
}

TEST(PreviewPage, OptionsAndTextsOfTheJob) {
  std::vector<std::string> rest;
  const PreviewOptions o = ParsePreviewOptions({"-printername", "QV C4550 PS", "-papersize", "A4", "-width", "2100",
                                                "-length", "2970", "-orientation", "1", "-copies", "2",
                                                "-collation", "1", "-appname", "WORD.EXE", "-docname",
                                                "Q3 \"final\"", "--output", "/tmp/x"},
                                               rest);
  EXPECT_EQ(o.printer, "QV C4550 PS");
  EXPECT_EQ(o.width, 2100);
  EXPECT_EQ(o.copies, 2);
  EXPECT_EQ(o.docName, "Q3 \"final\"");
  EXPECT_EQ(rest, (std::vector<std::string>{"--output", "/tmp/x"}));
  EXPECT_THROW(ParsePreviewOptions({"-printername", "P", "-width", "wide"}, rest), JobError);
  rest.clear();
  EXPECT_EQ(ParsePreviewOptions({"-printername", "P", "-docname", "-h"}, rest).docName, "-h");
  EXPECT_TRUE(rest.empty());
  EXPECT_THROW(ParsePreviewOptions({"-printername"}, rest), JobError);

  const std::string html = PreviewHtml({"<script>&'x'", "A4 (210 x 297 mm)", 4, {"sheet-001.png"}, 12});
  EXPECT_NE(html.find("<h1>&lt;script&gt;&amp;&#39;x&#39;</h1>"), std::string::npos) << html;
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("4 pages on 1 sheet"), std::string::npos);
  EXPECT_NE(html.find("<img src=\"sheet-001.png\""), std::string::npos);
}

TEST(JobSettingsJson, NamesEveryFieldAndDecodesTheTexts) {
  qv::config::JobSettingsRecord record{};
  record.pdlType = 3;
  record.minusOne1744 = -1;
  const std::u16string text = u"DRAFT \u00e9";
  std::copy(text.begin(), text.end(), record.wmText);
  record.localTime = {2026, 12, 2, 15, 13, 5, 9, 42};
  const auto json = JobSettingsToJson(record);
  EXPECT_EQ(json.begin().key(), "pdlType");
  EXPECT_EQ(json["pdlType"], 3);
  EXPECT_EQ(json["minusOne1744"], -1);
  EXPECT_EQ(json["wmText"], "DRAFT \xc3\xa9");
  EXPECT_EQ(json["localTime"], "2026-12-15 13:05:09.042");
  EXPECT_EQ(json["pageRules"].size(), 30u);
  EXPECT_EQ(json["reserved7504"].size(), 25u);
}

}  // namespace
}  // namespace qv::host
