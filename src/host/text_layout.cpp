#include "host/text_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/print_job.h"
#include "support/postscript_text.h"

namespace qv::host {
namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr double kFontSize = 10;
constexpr double kCharWidth = 6;  // Courier's advance is 0.6 em
constexpr int kTabStop = 8;

// How much of the first block may be control characters or broken UTF-8 before the file counts
// as binary: random bytes reach about six in ten, text in a legacy code page a few in a hundred.
// A few bytes say too little: shorter files are judged by NUL bytes alone.
constexpr double kBinaryShare = 0.3;
constexpr size_t kJudgedBytes = 32;

// Octal escapes for bytes outside printable ASCII, a backslash before ( ) and \.
struct StringEscapes {
  char text[256][5];
  unsigned char length[256];
  StringEscapes() {
    for (int b = 0; b < 256; ++b) {
      if (b >= 0x20 && b < 0x7F && b != '(' && b != ')' && b != '\\') {
        text[b][0] = static_cast<char>(b), length[b] = 1;
      } else if (b == '(' || b == ')' || b == '\\') {
        text[b][0] = '\\', text[b][1] = static_cast<char>(b), length[b] = 2;
      } else {
        std::snprintf(text[b], sizeof text[b], "\\%03o", b);
        length[b] = 4;
      }
    }
  }
};
const StringEscapes kEscapes;

// Bytes that stand for themselves in a PostScript string: printable ASCII but ( ) and \.
struct PlainBytes {
  bool plain[256] = {};
  PlainBytes() {
    for (int b = 0x20; b < 0x7F; ++b) plain[b] = b != '(' && b != ')' && b != '\\';
  }
};
const PlainBytes kPlain;

// The prolog: Courier re-encoded with ISO Latin-1 (with the ASCII quote and grave accent where
// ASCII has them), F to choose it, and L to show a line at a baseline.
std::string TextProlog(const TextLayout& layout) {
  char x[64];
  std::snprintf(x, sizeof x, "/X %.2f def\n", layout.x);
  return std::string(
             "%%BeginProlog\n"
             "%%BeginResource: procset QVTextProcs 1.0 0\n"
             "/QVTextDict 8 dict def\n"
             "QVTextDict begin\n"
             "/QVencoding ISOLatin1Encoding 256 array copy dup 39 /quotesingle put dup 96 /grave put def\n"
             "/Courier findfont dup length dict begin\n"
             "  {1 index /FID ne {def} {pop pop} ifelse} forall\n"
             "  /Encoding QVencoding def\n"
             "  currentdict\n"
             "end /QVCourier-Latin1 exch definefont pop\n"
             "/F {/QVCourier-Latin1 findfont 10 scalefont setfont} bind def\n"
             "/L {X exch moveto show} bind def\n") +
         x +
         "end\n"
         "%%EndResource\n"
         "%%EndProlog\n";
}

// The pages of a text: lines fill a page, a page is opened by the first thing on it.
class TextPages {
 public:
  TextPages(std::ostream& out, const TextLayout& layout) : out_(out), layout_(layout) {
    line_.reserve(1024);
    buffer_.reserve(kBlock + 1024);
    for (int i = 0; i < layout_.linesPerPage; ++i) {
      char end[32];
      std::snprintf(end, sizeof end, ") %.2f L\n", layout_.firstBaseline - i * layout_.lineHeight);
      lineEnds_.emplace_back(end);
    }
  }

  // Printable ASCII that needs no escape, as many bytes as there are.
  void Plain(const char* text, size_t size) {
    while (size > 0) {
      if (column_ >= layout_.columns) EndLine();
      OpenPage();
      const size_t take = std::min(size, static_cast<size_t>(layout_.columns - column_));
      line_.append(text, take);
      column_ += static_cast<int>(take);
      text += take;
      size -= take;
    }
  }

  void Character(unsigned char latin1) {
    if (column_ >= layout_.columns) EndLine();
    OpenPage();
    line_.append(kEscapes.text[latin1], kEscapes.length[latin1]);
    ++column_;
  }
  void Tab() {
    if (column_ >= layout_.columns) EndLine();
    OpenPage();
    const int stop = (column_ / kTabStop + 1) * kTabStop;
    if (stop >= layout_.columns) {
      EndLine();
      return;
    }
    line_.append(static_cast<size_t>(stop - column_), ' ');
    column_ = stop;
  }
  void LineFeed() {
    OpenPage();
    EndLine();
  }
  // A form feed ends the page where it stands; two in a row leave a blank page.
  void FormFeed() {
    OpenPage();
    ClosePage();
  }
  int Finish() {
    ClosePage();
    Drain();
    return pages_;
  }

 private:
  void OpenPage() {
    if (pageOpen_) return;
    pageOpen_ = true;
    ++pages_;
    lineOnPage_ = 0;
    const std::string number = std::to_string(pages_);
    buffer_ += "%%Page: " + number + ' ' + number + "\nQVTextDict begin F\n";
  }
  void Drain() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }
  void FlushLine() {
    column_ = 0;
    if (line_.empty()) return;
    buffer_ += '(';
    buffer_ += line_;
    buffer_ += lineEnds_[static_cast<size_t>(lineOnPage_)];
    line_.clear();
    if (buffer_.size() >= kBlock) Drain();
  }
  void EndLine() {
    FlushLine();
    if (++lineOnPage_ >= layout_.linesPerPage) ClosePage();
  }
  void ClosePage() {
    FlushLine();
    if (!pageOpen_) return;
    buffer_ += "end\nshowpage\n";
    pageOpen_ = false;
  }

  std::ostream& out_;
  const TextLayout layout_;
  std::string line_;  // the current line, escaped
  std::string buffer_;  // output not yet written
  std::vector<std::string> lineEnds_;  // ") baseline L\n" of each line of a page
  int column_ = 0;
  int lineOnPage_ = 0;
  int pages_ = 0;
  bool pageOpen_ = false;
};

// Feeds UTF-8 to the pages: characters of Latin-1 as themselves, others and broken sequences as
// "?", and counts what makes a file look binary.
class TextDecoder {
 public:
  explicit TextDecoder(TextPages& pages) : pages_(pages) {}

  void Bytes(const unsigned char* data, size_t size) {
    size_t i = 0;
    while (i < size) {
      if (needed_ == 0 && kPlain.plain[data[i]]) {
        size_t end = i + 1;
        while (end < size && kPlain.plain[data[end]]) ++end;
        pages_.Plain(reinterpret_cast<const char*>(data + i), end - i);
        first_ = afterCr_ = false;
        i = end;
        continue;
      }
      Byte(data[i++]);
    }
  }
  void End() {
    if (needed_ > 0) Broken();
  }
  std::uint64_t controls = 0;  // control characters other than tab, line and page ends
  std::uint64_t broken = 0;    // sequences that are not valid UTF-8
  bool sawNul = false;

 private:
  void Byte(unsigned char b) {
    const bool afterCr = afterCr_;
    afterCr_ = false;
    if (needed_ > 0) {
      if (b >= low_ && b <= high_) {
        code_ = (code_ << 6) | (b & 0x3F);
        low_ = 0x80, high_ = 0xBF;
        if (--needed_ == 0) CodePoint(code_);
        return;
      }
      Broken();  // the byte that cut the sequence short is read on its own
    }
    if (b < 0x80) {
      Ascii(b, afterCr);
      return;
    }
    // The bounds of the second byte rule out overlong forms, surrogates and values past U+10FFFF.
    low_ = 0x80, high_ = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      code_ = b & 0x1F, needed_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      code_ = b & 0x0F, needed_ = 2;
      if (b == 0xE0) low_ = 0xA0;
      if (b == 0xED) high_ = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      code_ = b & 0x07, needed_ = 3;
      if (b == 0xF0) low_ = 0x90;
      if (b == 0xF4) high_ = 0x8F;
    } else {
      Broken();
    }
  }
  void Broken() {
    needed_ = 0;
    first_ = false;
    ++broken;
    pages_.Character('?');
  }
  void CodePoint(std::uint32_t c) {
    if (c == 0xFEFF && first_) {  // a byte order mark
      first_ = false;
      return;
    }
    first_ = false;
    pages_.Character(c >= 0xA0 && c <= 0xFF ? static_cast<unsigned char>(c) : '?');
  }
  void Ascii(unsigned char b, bool afterCr) {
    first_ = false;
    if (b >= 0x20 && b < 0x7F) {
      pages_.Character(b);
      return;
    }
    switch (b) {
      case '\n':
        if (!afterCr) pages_.LineFeed();
        break;
      case '\r':
        pages_.LineFeed();
        afterCr_ = true;
        break;
      case '\t': pages_.Tab(); break;
      case '\f': pages_.FormFeed(); break;
      case 0: sawNul = true; [[fallthrough]];
      default:
        ++controls;
        pages_.Character('?');
    }
  }

  TextPages& pages_;
  std::uint32_t code_ = 0;
  int needed_ = 0;
  unsigned char low_ = 0x80, high_ = 0xBF;
  bool afterCr_ = false;
  bool first_ = true;
};

}  // namespace

TextLayout TextLayoutFor(const PaperGeometry& paper) {
  TextLayout layout;
  const double width = std::max(0.0, paper.right - paper.left);
  const double height = std::max(0.0, paper.top - paper.bottom);
  layout.columns = std::max(1, static_cast<int>(std::floor(width / kCharWidth + 1e-6)));
  layout.x = paper.left;
  // The first line's capitals reach the top of the area, the last line's descenders its bottom.
  layout.firstBaseline = paper.top - kFontSize * 0.8;
  const double usable = height - kFontSize * 0.8 - kFontSize * 0.25;
  layout.linesPerPage = std::max(1, static_cast<int>(std::floor(usable / layout.lineHeight + 1e-6)) + 1);
  return layout;
}

int LayOutText(std::istream& in, std::ostream& out, const PaperGeometry& paper, std::string_view title) {
  const TextLayout layout = TextLayoutFor(paper);
  out << "%!PS-Adobe-3.0\n"
      << "%%Title: " << qv::support::DscLineText(title) << "\n"
      << "%%Creator: qvprint (text)\n"
      << "%%Pages: (atend)\n"
      << "%%BoundingBox: 0 0 " << std::lround(paper.width) << ' ' << std::lround(paper.length) << "\n"
      << "%%DocumentNeededResources: font Courier\n"
      << "%%EndComments\n"
      << TextProlog(layout) << "%%BeginSetup\n%%EndSetup\n";
  TextPages pages(out, layout);
  TextDecoder decoder(pages);
  std::vector<unsigned char> block(kBlock);
  std::uint64_t total = 0;
  bool judged = false;
  while (in) {
    in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
    const size_t n = static_cast<size_t>(in.gcount());
    if (n == 0) break;
    decoder.Bytes(block.data(), n);
    total += n;
    if (decoder.sawNul) throw JobError(2, "the document is binary data (it holds NUL bytes), not text, PostScript or PDF");
    if (!judged) {
      judged = true;
      if (n >= kJudgedBytes &&
          static_cast<double>(decoder.controls + decoder.broken) > kBinaryShare * static_cast<double>(n)) {
        throw JobError(2, "the document is binary data (mostly control characters or bytes that are not UTF-8), "
                          "not text, PostScript or PDF");
      }
    }
  }
  if (in.bad()) throw JobError(2, "the document cannot be read");
  if (total == 0) throw JobError(2, "the document is empty: there is nothing to print");
  decoder.End();
  const int count = pages.Finish();
  // Only a byte order mark: nothing to print either.
  if (count == 0) throw JobError(2, "the document is empty: there is nothing to print");
  out << "%%Trailer\n%%Pages: " << count << "\n%%EOF\n";
  return count;
}

}  // namespace qv::host
