#include "host/dsc_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "host/document_stream.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <streambuf>
#include <vector>

namespace qv::host {
namespace {

// A part of the document as the reader hands it out.
template <typename Part>
std::string Text(DscReader& reader, Part part) {
  std::string text, error;
  EXPECT_TRUE((reader.*part)([&](std::string_view bytes) { text.append(bytes); }, error)) << error;
  return text;
}

// A document as the reader hands it out: each page as its setup and content together.
struct Parts {
  std::string error;
  std::string prolog, setup, trailer;
  std::vector<std::string> labels, pages;
};

Parts ReadParts(const std::string& document, size_t blockBytes = kDscBlockBytes) {
  Parts parts;
  std::istringstream in(document);
  DscReader reader(in, blockBytes);
  if (!reader.ReadHead(parts.error)) return parts;
  parts.prolog = Text(reader, &DscReader::WriteProlog);
  parts.setup = Text(reader, &DscReader::WriteSetup);
  DscPage page;
  while (reader.NextPage(page, parts.error)) {
    parts.labels.push_back(page.label);
    parts.pages.push_back(page.setup + page.Content());
  }
  parts.trailer = Text(reader, &DscReader::WriteTrailer);
  return parts;
}

// The same, read once from a pipe that another thread writes, as a conversion's output or a
// filter's standard input comes.
Parts ReadPartsOnce(const std::string& document, size_t blockBytes = kDscBlockBytes) {
  Parts parts;
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < document.size();) {
      const ssize_t n = write(fds[1], document.data() + at, document.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(fds[1]);
  });
  {
    DocumentStream source("/dev/fd/" + std::to_string(fds[0]));
    EXPECT_FALSE(source.seekable());
    std::istream in(&source);
    DscReader reader(in, blockBytes);
    if (reader.ReadHeadOnce(parts.error)) {
      parts.prolog = Text(reader, &DscReader::WriteProlog);
      parts.setup = Text(reader, &DscReader::WriteSetup);
      DscPage page;
      while (reader.NextPage(page, parts.error)) {
        parts.labels.push_back(page.label);
        parts.pages.push_back(page.setup + page.Content());
      }
      if (parts.error.empty()) parts.trailer = Text(reader, &DscReader::WriteTrailer);
    }
    // What was not read is passed over, so the writer ends.
    char sink[4096];
    while (read(fds[0], sink, sizeof sink) > 0) {
    }
  }
  writer.join();
  close(fds[0]);
  return parts;
}

// Bytes shown with their control characters spelled out, for failure messages.
std::string Shown(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == '\n') shown += "\\n";
    else if (c == '\r') shown += "\\r";
    else if (c < 0x20) shown += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    else shown += static_cast<char>(c);
  }
  return shown;
}

constexpr const char* kDocument =
    "%!PS-Adobe-3.0\r\n"
    "%%Title: Quarterly report\r\n"
    "%%Creator: Writer\r\n"
    "%%Pages: (atend)\r\n"
    "%%DocumentMedia: A4 595 842 0 () ()\r\n"
    "%%EndComments\r\n"
    "%%BeginProlog\n"
    "/S { show } def\n"
    "%%EndProlog\n"
    "%%BeginSetup\n"
    "/Courier findfont 10 scalefont setfont\n"
    "%%EndSetup\n"
    "%%Page: i 1\n"
    "%%BeginPageSetup\n"
    "/pagelevel save def\n"
    "%%EndPageSetup\n"
    "72 72 moveto (one) S showpage\n"
    "%%Page: 2 2\n"
    "%%BeginDocument: figure.eps\n"
    "%%Page: 1 1\n"
    "0 0 moveto\n"
    "%%EndDocument\n"
    "(two) S showpage\n"
    "%%Trailer\n"
    "%%Pages: 2\n"
    "end\n"
    "%%EOF\n";

TEST(DscReader, ReadsHeadPagesAndTrailerOneAtATime) {
  std::istringstream in(kDocument);
  DscReader reader(in);
  std::string error;
  ASSERT_TRUE(reader.ReadHead(error)) << error;
  EXPECT_EQ(reader.header().version, "PS-Adobe-3.0");
  EXPECT_EQ(reader.header().title, "Quarterly report");
  EXPECT_EQ(reader.header().pages, -1);
  ASSERT_EQ(reader.header().otherComments.size(), 1u);
  EXPECT_EQ(Text(reader, &DscReader::WriteProlog), "/S { show } def\n");
  EXPECT_EQ(Text(reader, &DscReader::WriteSetup), "/Courier findfont 10 scalefont setfont\n");

  DscPage page;
  ASSERT_TRUE(reader.NextPage(page, error));
  EXPECT_EQ(page.label, "i");
  EXPECT_EQ(page.ordinal, "1");
  EXPECT_EQ(page.setup, "/pagelevel save def\n");
  EXPECT_EQ(page.Content(), "72 72 moveto (one) S showpage\n");
  ASSERT_TRUE(reader.NextPage(page, error));
  EXPECT_EQ(page.label, "2");
  // The embedded document's own page comment belongs to it.
  EXPECT_EQ(page.Content(), "%%BeginDocument: figure.eps\n%%Page: 1 1\n0 0 moveto\n%%EndDocument\n(two) S showpage\n");
  EXPECT_FALSE(reader.NextPage(page, error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(reader.pagesRead(), 2);
  EXPECT_EQ(Text(reader, &DscReader::WriteTrailer), "end\n");

  // Read once from a pipe, the parts are the same.
  const Parts once = ReadPartsOnce(kDocument, 512);
  EXPECT_EQ(once.error, "");
  EXPECT_EQ(once.prolog, "/S { show } def\n");
  EXPECT_EQ(once.setup, "/Courier findfont 10 scalefont setfont\n");
  EXPECT_EQ(once.labels, (std::vector<std::string>{"i", "2"}));
  EXPECT_EQ(once.pages, (std::vector<std::string>{
                            "/pagelevel save def\n72 72 moveto (one) S showpage\n",
                            "%%BeginDocument: figure.eps\n%%Page: 1 1\n0 0 moveto\n%%EndDocument\n(two) S showpage\n"}));
  EXPECT_EQ(once.trailer, "end\n");
}

TEST(DscReader, RefusesWhatIsNotDscPostScript) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"%PDF-1.7\n", "first line"},
      {"", "first line"},
      {"%!PS-Adobe-3.0\n%%EndComments\n/x 1 def\nshowpage\n", "no \"%%Page:\""},
      {"%!PS\n%%Page: 1 1\nshowpage\n", "first line"},
      {"%!PS-Adobe-3.0 " + std::string(300, 'x') + "\n%%Page: 1 1\nshowpage\n", "longer than the 255 bytes"},
      {"\x1b%-12345X@PJL JOB\n@PJL EOJ\n\x1b%-12345X", "no \"%!PS-Adobe-...\" line follows the job-control header"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    DscReader reader(in);
    std::string error;
    EXPECT_FALSE(reader.ReadHead(error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // Read once, a document without pages is found out when its pages are asked for.
    const Parts once = ReadPartsOnce(c.text);
    EXPECT_NE(once.error.find(c.message), std::string::npos) << once.error;
  }
}

// The reader reads in blocks of 256 KB: lines that cross a block's end, a line longer than a
// block, a CRLF split between two blocks and a last line without its line end come out whole.
TEST(DscReader, LinesAcrossBlocksComeOutWhole) {
  std::string document = "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n";
  std::string expected;
  for (int line = 0; document.size() < 600 * 1024; ++line) {
    const std::string text = "(line " + std::to_string(line) + ") show";
    document += text + (line % 2 ? "\r\n" : "\n");
    expected += text + "\n";
  }
  const std::string longLine = "(" + std::string(700 * 1024, 'x') + ") show";
  document += longLine + "\r\n%%Page: 2 2\nlast line without line end";
  expected += longLine + "\n";
  for (size_t crAt : {size_t{256 * 1024 - 1}, size_t{256 * 1024}}) {
    // A CR that is the last byte of a block and its LF the first byte of the next.
    std::string shifted = document;
    const size_t at = shifted.find("\r\n", crAt - 200);
    shifted.insert(shifted.find("%%Page: 1 1"), std::string(crAt - at - 1, ' ') + "\n");
    ASSERT_EQ(shifted.substr(crAt, 2), "\r\n");
    std::istringstream in(shifted);
    DscReader reader(in);
    std::string error;
    ASSERT_TRUE(reader.ReadHead(error)) << error;
    DscPage page;
    ASSERT_TRUE(reader.NextPage(page, error));
    EXPECT_TRUE(page.Content() == expected) << "first page differs, size " << page.Content().size();
    ASSERT_TRUE(reader.NextPage(page, error));
    EXPECT_EQ(page.Content(), "last line without line end\n");
    EXPECT_FALSE(reader.NextPage(page, error));
    EXPECT_EQ(error, "");
  }
}

// Only the document's last "%%Trailer" (else its last "%%EOF") after the last page ends the
// pages; embedded documents and data sections hold no boundaries, and data passes byte for byte.
TEST(DscReader, OnlyTheLastTrailerOrEofEndsThePages) {
  const std::string head = "%!PS-Adobe-3.0\n%%EndComments\n";
  const struct {
    const char* name;
    std::string body;
    std::vector<std::string> pages;
    std::string trailer;
    bool unclosed = false;  // read once, its pages stay in the structure's page
  } cases[] = {
      {"an EOF line in a procedure body",
       "%%Page: 1 1\n/p {\n%%EOF\n} def\n%%Page: 2 2\n(two)\n%%Trailer\nend\n%%EOF\n",
       {"/p {\n%%EOF\n} def\n", "(two)\n"}, "end\n"},
      {"a trailer in the middle",
       "%%Page: 1 1\n(one)\n%%Trailer\n(mid)\n%%Page: 2 2\n(two)\n%%Trailer\n(end)\n%%EOF\n",
       {"(one)\n%%Trailer\n(mid)\n", "(two)\n"}, "(end)\n"},
      {"a document appended to another",
       "%%Page: 1 1\n(one)\n%%Trailer\n%%EOF\n%!PS-Adobe-3.0\n%%EndComments\n/x 1 def\n%%Page: 1 1\n(two)\n"
       "%%Trailer\n%%EOF\n",
       {"(one)\n%%Trailer\n%%EOF\n%!PS-Adobe-3.0\n%%EndComments\n/x 1 def\n", "(two)\n"}, ""},
      {"the trailer runs to the last EOF; a closing wrapper is no part",
       "%%Page: 1 1\n(one)\n%%Trailer\n(a)\n%%EOF\n(b)\n%%Pages: 1\n%%EOF\n\x1b%-12345X@PJL EOJ\n\x1b%-12345X",
       {"(one)\n"}, "(a)\n(b)\n"},
      {"an EOF without a trailer ends the pages",
       "%%Page: 1 1\n(one)\n%%EOF\n(after)\n%%Page: 2 2\n(two)\n%%EOF\n(junk)\n", {"(one)\n%%EOF\n(after)\n", "(two)\n"}, ""},
      {"an embedded document's trailer",
       "%%Page: 1 1\n%%BeginDocument: a.eps\n%%Trailer\n%%EOF\n%%EndDocument\n(one)\n%%Page: 2 2\n(two)\n%%EOF\n",
       {"%%BeginDocument: a.eps\n%%Trailer\n%%EOF\n%%EndDocument\n(one)\n", "(two)\n"}, ""},
      {"binary data: counted bytes, line ends kept",
       "%%Page: 1 1\n%%BeginBinary: 24\nab\r\n%%EOF\n%%Page: 9 9\r\nz\n%%EndBinary\n(one)\n%%Page: 2 2\n(two)\n",
       {"%%BeginBinary: 24\nab\r\n%%EOF\n%%Page: 9 9\r\nz\n%%EndBinary\n(one)\n", "(two)\n"}, ""},
      {"data counted in lines, the reading operator's line among them",
       "%%Page: 1 1\n%%BeginData: 3 Hex Lines\nimage\n%%Trailer\n%%Page: 3 3\r\n%%EndData\n%%Page: 2 2\n(two)\n",
       {"%%BeginData: 3 Hex Lines\nimage\n%%Trailer\n%%Page: 3 3\r\n%%EndData\n", "(two)\n"}, ""},
      {"binary data at the end of the input without a line end",
       "%%Page: 1 1\n%%BeginBinary: 5\nabcde", {"%%BeginBinary: 5\nabcde\n"}, ""},
      {"data in bytes by default",
       "%%Page: 1 1\n%%BeginData: 12\n%%Page: 5 5\n%%EndData\n%%Page: 2 2\n(two)\n",
       {"%%BeginData: 12\n%%Page: 5 5\n%%EndData\n", "(two)\n"}, ""},
      {"an embedded document that never ends is no embedded document",
       "%%Page: 1 1\n%%BeginDocument: lost.eps\n(one)\n%%Page: 2 2\n(two)\n%%Trailer\n(t)\n%%EOF\n",
       {"%%BeginDocument: lost.eps\n(one)\n", "(two)\n"}, "(t)\n", true},
      {"the outer of two embedded documents never ends",
       "%%Page: 1 1\n%%BeginDocument: a\n%%BeginDocument: b\n%%Page: 7 7\n%%EndDocument\n%%Page: 2 2\n(two)\n",
       {"%%BeginDocument: a\n%%BeginDocument: b\n%%Page: 7 7\n%%EndDocument\n", "(two)\n"}, "", true},
      {"a data count past the end is no data section",
       "%%Page: 1 1\n%%BeginBinary: 99999\n(one)\n%%Page: 2 2\n(two)\n%%EOF\n",
       {"%%BeginBinary: 99999\n(one)\n", "(two)\n"}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const size_t block : {kDscBlockBytes, size_t{512}}) {
      const Parts parts = ReadParts(head + c.body, block);
      ASSERT_EQ(parts.error, "");
      ASSERT_EQ(parts.pages.size(), c.pages.size());
      for (size_t n = 0; n < c.pages.size(); ++n) {
        EXPECT_EQ(Shown(parts.pages[n]), Shown(c.pages[n])) << "page " << n + 1;
      }
      EXPECT_EQ(Shown(parts.trailer), Shown(c.trailer));

      // Read once, in order, the boundaries are the same, found as the document goes by.
      const Parts once = ReadPartsOnce(head + c.body, block);
      ASSERT_EQ(once.error, "");
      if (c.unclosed) {
        EXPECT_EQ(once.pages.size(), 1u);
        continue;
      }
      EXPECT_EQ(once.pages, parts.pages);
      EXPECT_EQ(Shown(once.trailer), Shown(parts.trailer));
    }
  }
}

// A leading job-control wrapper is left out, and no UEL leaves the reader: its ESC becomes a
// space wherever it stands (header values, prolog, page labels, content, binary data, trailer).
TEST(DscReader, LeavesOutTheLeadingWrapperAndNeutralisesEveryUel) {
  const std::string document =
      "\x1b%-12345X@PJL JOB NAME=\"x\"\r\n@PJL ENTER LANGUAGE=POSTSCRIPT\r\n"
      "%!PS-Adobe-3.0\r\n%%Title: T\x1b%-12345X@PJL\r\n%%EndComments\r\n"
      "/p { (\x1b%-12345X) } def\r\n"
      "%%Page: \x1b%-12345X 1\r\n(a) show \x1b%-12345X@PJL SET HOLD=OFF\r\n"
      "%%BeginBinary: 9\r\n\x1b%-12345X\r\n%%EndBinary\r\n"
      "%%Trailer\r\n\x1b%-12345X@PJL EOJ\r\n%%EOF\r\n\x1b%-12345X@PJL EOJ\r\n\x1b%-12345X";
  std::istringstream in(document);
  DscReader reader(in);
  std::string error;
  ASSERT_TRUE(reader.ReadHead(error)) << error;
  EXPECT_EQ(reader.header().title, "T %-12345X@PJL");
  EXPECT_EQ(Text(reader, &DscReader::WriteProlog), "/p { ( %-12345X) } def\n");
  DscPage page;
  ASSERT_TRUE(reader.NextPage(page, error));
  EXPECT_EQ(page.label, "%-12345X");
  EXPECT_EQ(page.Content(), "(a) show  %-12345X@PJL SET HOLD=OFF\n%%BeginBinary: 9\n %-12345X\n%%EndBinary\n");
  EXPECT_FALSE(reader.NextPage(page, error));
  EXPECT_EQ(Text(reader, &DscReader::WriteTrailer), " %-12345X@PJL EOJ\n");

  const Parts once = ReadPartsOnce(document, 512);
  EXPECT_EQ(once.prolog, "/p { ( %-12345X) } def\n");
  EXPECT_EQ(once.pages, std::vector<std::string>{"(a) show  %-12345X@PJL SET HOLD=OFF\n%%BeginBinary: 9\n %-12345X\n%%EndBinary\n"});
  EXPECT_EQ(once.trailer, " %-12345X@PJL EOJ\n");

  // A UEL right after the wrapper's own.
  const Parts direct = ReadParts("\x1b%-12345X%!PS-Adobe-3.0\n%%Page: 1 1\n(one)\n");
  EXPECT_EQ(direct.error, "");
  EXPECT_EQ(direct.pages, std::vector<std::string>{"(one)\n"});
}

// Where a block ends inside a UEL, in a long line or in binary data, the sequence is still
// found: the reader never hands out the first bytes of one before the rest is read.
TEST(DscReader, FindsAUelThatABlockEndCuts) {
  for (size_t at = 480; at < 540; ++at) {
    SCOPED_TRACE(at);
    std::string line(1500, 'x');
    line.replace(at, kUel.size(), kUel);
    std::string neutral = line;
    neutral[at] = ' ';
    const std::string head = "%!PS-Adobe-3.0\n%%Page: 1 1\n";
    // The page's content is read from its first line on, so `at` is an offset into the block.
    const Parts inLine = ReadParts(head + line + "\n", 512);
    ASSERT_EQ(inLine.pages.size(), 1u);
    EXPECT_EQ(inLine.pages[0], neutral + "\n");
    const std::string binary = "%%BeginBinary: 1500\n";
    const Parts inData = ReadParts(head + binary + line + "\n%%EndBinary\n", 512);
    ASSERT_EQ(inData.pages.size(), 1u);
    EXPECT_EQ(inData.pages[0], binary + neutral + "\n%%EndBinary\n");
  }
}

// A seekable document made as it is read: `head`, then `count` bytes of `fill` repeated, then
// `tail`. Nothing is held, so a test can read gigabytes; it counts what was read.
class GeneratedDocument : public std::streambuf {
 public:
  GeneratedDocument(std::string head, std::string fill, std::uint64_t count, std::string tail)
      : head_(std::move(head)), fill_(std::move(fill)), count_(count), tail_(std::move(tail)) {}
  std::uint64_t bytesRead = 0;

 protected:
  std::streamsize xsgetn(char* out, std::streamsize n) override {
    std::streamsize done = 0;
    while (done < n && position_ < Size()) {
      const std::uint64_t at = position_;
      size_t run = 0;
      if (at < head_.size()) {
        run = std::min<std::uint64_t>(head_.size() - at, static_cast<std::uint64_t>(n - done));
        std::memcpy(out + done, head_.data() + at, run);
      } else if (at < head_.size() + count_) {
        const std::uint64_t inFill = at - head_.size();
        const size_t offset = inFill % fill_.size();
        run = std::min<std::uint64_t>({fill_.size() - offset, count_ - inFill, static_cast<std::uint64_t>(n - done)});
        std::memcpy(out + done, fill_.data() + offset, run);
      } else {
        const std::uint64_t inTail = at - head_.size() - count_;
        run = std::min<std::uint64_t>(tail_.size() - inTail, static_cast<std::uint64_t>(n - done));
        std::memcpy(out + done, tail_.data() + inTail, run);
      }
      position_ += run;
      done += static_cast<std::streamsize>(run);
    }
    bytesRead += static_cast<std::uint64_t>(done);
    return done;
  }
  int_type underflow() override {
    if (xsgetn(&one_, 1) != 1) return traits_type::eof();
    setg(&one_, &one_, &one_ + 1);
    return traits_type::to_int_type(one_);
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const std::uint64_t current = position_ - static_cast<std::uint64_t>(egptr() - gptr());
    const std::uint64_t base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? current : Size();
    return seekpos(static_cast<pos_type>(static_cast<off_type>(base) + off), std::ios_base::in);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
    setg(nullptr, nullptr, nullptr);
    position_ = static_cast<std::uint64_t>(static_cast<off_type>(pos));
    return pos;
  }

 private:
  std::uint64_t Size() const { return head_.size() + count_ + tail_.size(); }
  std::string head_, fill_;
  std::uint64_t count_;
  std::string tail_;
  std::uint64_t position_ = 0;
  char one_ = 0;
};

// Memory does not follow the length of a line: a first line longer than a DSC line is refused
// after its first block; a header comment of 64 MB is passed over with its value cut to a DSC
// line; a content line of 48 MB reaches the writer in pieces of at most a block; a page setup beyond what is held goes on in the content, in its order.
TEST(DscReader, LongLinesTakeAtMostABlock) {
  {
    GeneratedDocument generated("%!PS-Adobe-3.0 ", "x", std::uint64_t{4} << 30, "\n%%Page: 1 1\n");
    std::istream in(&generated);
    DscReader reader(in);
    std::string error;
    EXPECT_FALSE(reader.ReadHead(error));
    EXPECT_NE(error.find("longer than the 255 bytes"), std::string::npos) << error;
    EXPECT_LE(generated.bytesRead, 2 * kDscBlockBytes) << "the refusal read the line";
  }
  {
    constexpr std::uint64_t kLine = 64u << 20;
    GeneratedDocument generated("%!PS-Adobe-3.0\n%%Title: ", "T", kLine, "\n%%EndComments\n%%Page: 1 1\n");
    std::istream in(&generated);
    DscReader reader(in);
    std::string error;
    ASSERT_TRUE(reader.ReadHead(error)) << error;
    EXPECT_EQ(reader.header().title, std::string(kDscLineBytes - 9, 'T'));
    EXPECT_EQ(reader.pages(), 1);
  }
  {
    constexpr std::uint64_t kLine = 6u << 23;  // whole "0 pop " to the end
    GeneratedDocument generated("%!PS-Adobe-3.0\n%%Page: 1 1\n", "0 pop ", kLine, "\n%%Trailer\n%%EOF\n");
    std::istream in(&generated);
    DscReader reader(in);
    std::string error;
    ASSERT_TRUE(reader.ReadHead(error)) << error;
    DscPage page;
    ASSERT_TRUE(reader.NextPage(page, error)) << error;
    std::uint64_t total = 0;
    size_t largest = 0;
    std::string start, end;
    ASSERT_TRUE(page.WriteContent(
        [&](std::string_view bytes) {
          total += bytes.size();
          largest = std::max(largest, bytes.size());
          if (start.size() < 12) start += bytes.substr(0, 12 - start.size());
          end += bytes.substr(bytes.size() > 8 ? bytes.size() - 8 : 0);
          end.erase(0, end.size() > 8 ? end.size() - 8 : 0);
        },
        error))
        << error;
    EXPECT_EQ(total, kLine + 1);
    EXPECT_LE(largest, kDscBlockBytes);
    EXPECT_EQ(start, "0 pop 0 pop ");
    EXPECT_EQ(end, " 0 pop \n");
  }
  {
    std::string setup;
    for (int n = 0; setup.size() < kHeldPageSetupBytes * 3 / 2; ++n) setup += "/s" + std::to_string(n) + " 1 def\n";
    const Parts parts = ReadParts("%!PS-Adobe-3.0\n%%Page: 1 1\n%%PageBoundingBox: 0 0 10 10\n%%BeginPageSetup\n" +
                                  setup + "%%EndPageSetup\n(one)\n");
    ASSERT_EQ(parts.pages.size(), 1u);
    EXPECT_TRUE(parts.pages[0] == "%%PageBoundingBox: 0 0 10 10\n" + setup + "(one)\n");
    std::istringstream in("%!PS-Adobe-3.0\n%%Page: 1 1\n%%BeginPageSetup\n" + setup + "%%EndPageSetup\n(one)\n");
    DscReader reader(in);
    std::string error;
    DscPage page;
    ASSERT_TRUE(reader.ReadHead(error) && reader.NextPage(page, error)) << error;
    EXPECT_LE(page.setup.size(), kHeldPageSetupBytes);
    EXPECT_GT(page.setup.size(), kHeldPageSetupBytes - 100);
  }
}

}  // namespace
}  // namespace qv::host
