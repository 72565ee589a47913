#include "host/text_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <streambuf>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/print_job.h"
#include "host/text_fonts.h"
#include "support/postscript_text.h"

namespace qv::host {
namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr double kFontSize = 10;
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

std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// The prolog: Courier re-encoded with ISO Latin-1 (with the ASCII quote and grave accent where
// ASCII has them), F to choose it, and L to show a line at a baseline.
std::string TextProlog(const TextLayout& layout) {
  char x[64];
  std::snprintf(x, sizeof x, "/X %.2f def\n", layout.x);
  // Courier 10 pt keeps the form it always had; another cell or line distance scales it
  // across to the cell and up to at most the line distance.
  std::string size = "10 scalefont";
  if (layout.fontWidth != 10 || layout.fontHeight != 10) {
    size = "[" + Fixed(layout.fontWidth) + " 0 0 " + Fixed(layout.fontHeight) + " 0 0] makefont";
  }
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
             "/F {/QVCourier-Latin1 findfont ") +
         size +
         " setfont} bind def\n"
         "/L {X exch moveto show} bind def\n" +
         x + "end\n%%EndResource\n";
}

// The procedures of a line of runs, one after the other from the line's start: N moves to the
// start of the line at a baseline, C shows Courier, Gn shows a run of another font through the
// instance Un ([font ax dx]: ax added to every advance so that each glyph fills its cells, the
// glyphs moved dx into them), B draws the box of a character no font has over its cells. Every
// run ends where its last cell does, so the next starts there. Runs need no blank between them
// (a string's end delimits it), which keeps lines of many runs short.
std::string PlacedProcs(const TextLayout& layout) {
  return "%%BeginResource: procset QVTextPlaced 1.0 0\n"
         "QVTextDict begin\n"
         "/CW " + Fixed(layout.cellWidth) + " def\n/FH " + Fixed(layout.fontHeight) + " def\n"
         "/N {X exch moveto} bind def\n"
         "/C {F show} bind def\n"
         "/G {aload pop /DX exch def /AX exch def setfont DX 0 rmoveto AX 0 3 -1 roll ashow DX neg 0 rmoveto} bind def\n"
         "/B {CW mul /W exch def currentpoint 2 copy gsave 0.5 setlinewidth exch CW 0.1 mul add exch FH 0.2 mul sub\n"
         "  W CW 0.2 mul sub FH 0.9 mul rectstroke grestore exch W add exch moveto} bind def\n"
         "end\n%%EndResource\n";
}

// Where a character outside Latin-1 prints: a code of a font instance (Un in QVTextDict), or a box.
struct GlyphPlace {
  int instance = -1;  // -1: a box
  unsigned char code = 0;
};
using GlyphTable = std::unordered_map<char32_t, GlyphPlace>;

std::string PageHeader(const TextLayout& layout, std::string_view title, const std::string& date, int page, int pages);

// The pages of a text: lines fill a text column, text columns a page, a page is opened by the
// first thing on it. Without a sink it only counts (pages, visible characters, the characters
// outside Latin-1).
class TextPages {
 public:
  TextPages(std::ostream* out, const TextLayout& layout) : out_(out), layout_(layout) {
    line_.reserve(1024);
    buffer_.reserve(kBlock + 1024);
    for (int i = 0; i < layout_.linesPerPage; ++i) {
      lineEnds_.push_back(") " + Fixed(layout_.firstBaseline - i * layout_.lineHeight) + " L\n");
      lineStarts_.push_back(Fixed(layout_.firstBaseline - i * layout_.lineHeight) + " N ");
    }
  }

  // What the second pass needs: the glyphs of the characters outside Latin-1 and the header.
  void Place(const GlyphTable* glyphs, std::string title, std::string date, int pages) {
    glyphs_ = glyphs;
    title_ = std::move(title);
    date_ = std::move(date);
    totalPages_ = pages;
  }

  // Printable ASCII that needs no escape, as many bytes as there are.
  void Plain(const char* text, size_t size) {
    while (size > 0) {
      if (column_ >= layout_.columns && !Wrap()) return;
      OpenPage();
      const size_t take = std::min(size, static_cast<size_t>(layout_.columns - column_));
      for (size_t i = 0; i < take && visible_ == 0; ++i) visible_ += text[i] != ' ';
      Courier(text, take);
      column_ += static_cast<int>(take);
      text += take;
      size -= take;
    }
  }

  void Character(unsigned char latin1) {
    if (column_ >= layout_.columns && !Wrap()) return;
    OpenPage();
    if (latin1 != ' ') ++visible_;
    Courier(kEscapes.text[latin1], kEscapes.length[latin1]);
    ++column_;
  }

  // A character outside Latin-1, in one cell or two.
  void Other(char32_t c) {
    const int cells = IsWideCharacter(c) ? 2 : 1;
    if (column_ + cells > layout_.columns && column_ > 0 && !Wrap()) return;
    if (clipped_) return;
    OpenPage();
    ++visible_;
    if (glyphs_ == nullptr) {
      Seen(c);
    } else {
      EndCourierRun();
      const auto found = glyphs_->find(c);
      if (found == glyphs_->end()) sawOthers_ = true;
      const GlyphPlace place = found != glyphs_->end() ? found->second : GlyphPlace{};
      if (place.instance < 0) {
        EndGlyphRun();
        if (!placed_.empty() && placed_.back() != ' ') placed_ += ' ';
        placed_ += cells == 1 ? "1 B " : "2 B ";
      } else {
        if (place.instance != runInstance_) {
          EndGlyphRun();
          runInstance_ = place.instance;
        }
        static const char kHex[] = "0123456789ABCDEF";
        run_ += kHex[place.code >> 4];
        run_ += kHex[place.code & 15];
      }
    }
    column_ += cells;
  }

  void Tab() {
    if (column_ >= layout_.columns && !Wrap()) return;
    OpenPage();
    const int stop = (column_ / kTabStop + 1) * kTabStop;
    if (stop >= layout_.columns) {
      if (layout_.wrap) EndLine();
      else clipped_ = true;
      return;
    }
    static const std::string kSpaces(kTabStop, ' ');
    Courier(kSpaces.data(), static_cast<size_t>(stop - column_));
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

  std::uint64_t visible() const { return visible_; }
  // A character beyond Latin-1 that the first look did not find (the text changed under it).
  bool sawOthers() const { return sawOthers_; }
  // The characters outside Latin-1 the text holds, sorted, each once (the first pass).
  std::vector<char32_t> others() const {
    std::vector<char32_t> found;
    for (size_t word = 0; word < seen_.size(); ++word) {
      for (std::uint64_t bits = seen_[word]; bits != 0; bits &= bits - 1) {
        found.push_back(static_cast<char32_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
      }
    }
    return found;
  }

 private:
  // A line that is full before the next character: wrapped, or the rest of the line dropped.
  bool Wrap() {
    if (!layout_.wrap) {
      clipped_ = true;
      return false;
    }
    EndLine();
    return true;
  }
  void Courier(const char* text, size_t size) {
    if (clipped_ || out_ == nullptr) return;  // the first pass only counts
    if (!run_.empty()) EndGlyphRun();
    line_.append(text, size);
  }
  void Seen(char32_t c) {
    if (seen_.empty()) seen_.resize(0x110000 / 64);
    seen_[c / 64] |= std::uint64_t{1} << (c % 64);
  }
  void EndCourierRun() {
    if (line_.empty()) return;
    placed_ += '(';
    placed_ += line_;
    placed_ += ")C";
    line_.clear();
  }
  void EndGlyphRun() {
    if (run_.empty()) return;
    placed_ += '<';
    placed_ += run_;
    placed_ += ">G";
    placed_ += std::to_string(runInstance_);
    run_.clear();
    runInstance_ = -1;
  }
  void OpenPage() {
    if (pageOpen_) return;
    pageOpen_ = true;
    ++pages_;
    lineOnPage_ = 0;
    frame_ = 0;
    const std::string number = std::to_string(pages_);
    buffer_ += "%%Page: " + number + ' ' + number + "\nQVTextDict begin F\n";
    if (layout_.textColumns > 1) buffer_ += "/X " + Fixed(layout_.x) + " def\n";
    if (layout_.header && glyphs_ != nullptr) {
      buffer_ += Fixed(layout_.headerBaseline) + " N (" + PageHeader(layout_, title_, date_, pages_, totalPages_) +
                 ")C\n";
    }
  }
  void Drain() {
    if (out_ != nullptr) out_->write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }
  void FlushLine() {
    column_ = 0;
    clipped_ = false;
    if (placed_.empty() && run_.empty()) {
      if (line_.empty()) return;
      buffer_ += '(';
      buffer_ += line_;
      buffer_ += lineEnds_[static_cast<size_t>(lineOnPage_)];
      line_.clear();
    } else {
      EndCourierRun();
      EndGlyphRun();
      buffer_ += lineStarts_[static_cast<size_t>(lineOnPage_)];
      buffer_ += placed_;
      buffer_ += placed_.back() == ' ' ? "F\n" : " F\n";
      placed_.clear();
    }
    if (buffer_.size() >= kBlock) Drain();
  }
  void EndLine() {
    FlushLine();
    if (++lineOnPage_ < layout_.linesPerPage) return;
    if (frame_ + 1 < layout_.textColumns && pageOpen_) {
      ++frame_;
      lineOnPage_ = 0;
      buffer_ += "/X " + Fixed(layout_.x + frame_ * layout_.columnStep) + " def\n";
      return;
    }
    ClosePage();
  }
  void ClosePage() {
    FlushLine();
    if (!pageOpen_) return;
    buffer_ += "end\nshowpage\n";
    pageOpen_ = false;
  }

  std::ostream* out_;
  const TextLayout layout_;
  const GlyphTable* glyphs_ = nullptr;
  std::string title_, date_;
  int totalPages_ = 0;
  std::string line_;    // the current run of Courier, escaped
  std::string run_;     // the current run of another font's codes, in hex
  int runInstance_ = -1;
  std::string placed_;  // the runs of the current line already ended, when it is not all Courier
  std::string buffer_;  // output not yet written
  std::vector<std::string> lineEnds_;    // ") baseline L\n" of each line of a text column
  std::vector<std::string> lineStarts_;  // "baseline N " of each line of a text column
  std::vector<std::uint64_t> seen_;      // the characters outside Latin-1 met (the first pass), a bit each
  std::uint64_t visible_ = 0;
  int column_ = 0;
  int lineOnPage_ = 0;
  int frame_ = 0;
  int pages_ = 0;
  bool pageOpen_ = false;
  bool clipped_ = false;  // the rest of the line is cut off (wrap=false)
  bool sawOthers_ = false;
};

// The header line of a page: the date at the left, "Page N of M" at the right, the title in
// the middle (Latin-1; other characters as "?"), cut to the line's width.
std::string PageHeader(const TextLayout& layout, std::string_view title, const std::string& date, int page, int pages) {
  const size_t cells = static_cast<size_t>(std::max(1, layout.headerCells));
  const std::string right = "Page " + std::to_string(page) + " of " + std::to_string(pages);
  std::string latin1;
  for (size_t i = 0; i < title.size();) {
    const unsigned char b = static_cast<unsigned char>(title[i]);
    char32_t c = b;
    size_t length = 1;
    if (b >= 0xC0 && b < 0xE0 && i + 1 < title.size()) c = ((b & 0x1Fu) << 6) | (title[i + 1] & 0x3Fu), length = 2;
    else if (b >= 0xE0 && b < 0xF0) c = '?', length = 3;
    else if (b >= 0xF0) c = '?', length = 4;
    else if (b >= 0x80) c = '?';
    latin1 += (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF) ? static_cast<char>(c) : '?';
    i += length;
  }
  std::string line(cells, ' ');
  auto put = [&](size_t at, const std::string& text) {
    for (size_t i = 0; i < text.size() && at + i < cells; ++i) line[at + i] = text[i];
  };
  put(0, date);
  if (latin1.size() + date.size() + right.size() + 4 > cells) {
    const size_t room = cells > date.size() + right.size() + 4 ? cells - date.size() - right.size() - 4 : 0;
    latin1.resize(std::min(latin1.size(), room));
  }
  put((cells - latin1.size()) / 2, latin1);
  put(cells > right.size() ? cells - right.size() : 0, right);
  std::string escaped;
  for (char c : line) {
    const auto b = static_cast<unsigned char>(c);
    escaped.append(kEscapes.text[b], kEscapes.length[b]);
  }
  return escaped;
}

// Feeds UTF-8 to the pages: characters of Latin-1 as themselves, others as themselves through
// the pages' fonts, broken sequences and controls as "?", and counts what makes a file look
// binary.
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
    first_ = false;
    if (c >= 0xA0 && c <= 0xFF) {
      pages_.Character(static_cast<unsigned char>(c));
    } else if (c < 0xA0) {
      pages_.Character('?');  // C1 controls
    } else if (c == 0xFEFF || (c >= 0x200B && c <= 0x200F) || c == 0x2060) {
      // A byte order mark or a zero-width character: format characters no font draws, no cell.
    } else {
      pages_.Other(c);
    }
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

// Reads the whole text into the pages; the checks for binary input are made on the way.
void Feed(std::istream& in, TextPages& pages) {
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
}

// The date of the header: $SOURCE_DATE_EPOCH when set (repeatable output), else now.
std::string HeaderDate() {
  std::time_t now = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != 0) {
    now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
  }
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string CharacterName(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// The fonts of the characters outside Latin-1: their resources (for the prolog), the instance
// definitions (Un, for the setup) and each character's place. Characters no font has are
// named in warnings.
struct TextGlyphs {
  std::string resources, instances, fontNames;
  GlyphTable table;
};
TextGlyphs GlyphsFor(const std::vector<char32_t>& characters, const TextLayout& layout,
                     std::vector<std::string>* warnings) {
  TextGlyphs glyphs;
  if (characters.empty()) return glyphs;
  TextFonts fonts;
  std::vector<std::pair<int, std::vector<char32_t>>> byFont;  // in the order fonts are first used
  std::vector<char32_t> missing;
  for (char32_t c : characters) {
    const int font = fonts.FontFor(c);
    if (font < 0) {
      missing.push_back(c);
      glyphs.table.emplace(c, GlyphPlace{});
      continue;
    }
    auto at = std::find_if(byFont.begin(), byFont.end(), [&](const auto& entry) { return entry.first == font; });
    if (at == byFont.end()) at = byFont.insert(byFont.end(), {font, {}});
    at->second.push_back(c);
  }
  // An instance (Un) for each font and size: glyphs at Courier's size, and wide glyphs grown
  // to fill their two cells (up to the line distance), as a terminal draws them.
  std::vector<std::string> instanceKeys;
  auto instanceFor = [&](const std::string& font, double width, double height, double ax) {
    const std::string key = "[/" + font + " findfont [" + Fixed(width) + " 0 0 " + Fixed(height) + " 0 0] makefont " +
                            Fixed(ax) + " " + Fixed(ax / 2) + "] def\n";
    const auto at = std::find(instanceKeys.begin(), instanceKeys.end(), key);
    if (at != instanceKeys.end()) return static_cast<int>(at - instanceKeys.begin());
    const std::string number = std::to_string(instanceKeys.size());
    glyphs.instances += "/U" + number + " " + key + "/G" + number + " {U" + number + " G} bind def\n";
    instanceKeys.push_back(key);
    return static_cast<int>(instanceKeys.size() - 1);
  };
  for (size_t k = 0; k < byFont.size(); ++k) {
    const std::string name = "QVText-" + std::to_string(k);
    const auto& chars = byFont[k].second;
    const EmbeddedFont embedded = fonts.Embed(byFont[k].first, chars, name);
    glyphs.resources += embedded.resources;
    for (size_t first = 0; first < chars.size(); first += 256) {
      const std::string font = first == 0 ? name : name + "." + std::to_string(first / 256);
      glyphs.fontNames += " " + font;
      for (size_t i = first; i < chars.size() && i < first + 256; ++i) {
        const int cells = IsWideCharacter(chars[i]) ? 2 : 1;
        const double advance = embedded.advances[i];
        double width = layout.fontWidth, height = layout.fontHeight;
        if (cells == 2 && advance > 0) width = height = std::min(cells * layout.cellWidth / advance, layout.lineHeight);
        // The advance each glyph is given on top of its own so that it fills its cells.
        const double ax = cells * layout.cellWidth - advance * width;
        glyphs.table[chars[i]] = GlyphPlace{instanceFor(font, width, height, ax), static_cast<unsigned char>(i - first)};
      }
    }
  }
  if (!missing.empty() && warnings != nullptr) {
    std::string list;
    for (size_t i = 0; i < missing.size() && i < 20; ++i) list += (i > 0 ? ", " : "") + CharacterName(missing[i]);
    if (missing.size() > 20) list += " and " + std::to_string(missing.size() - 20) + " more";
    warnings->push_back("no installed font has " + std::string(missing.size() == 1 ? "the character " : "the characters ") +
                        list + "; printed as boxes");
  }
  return glyphs;
}

// Discards what the counting pass would write.
struct NullBuffer : std::streambuf {
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return c; }
};

constexpr const char* kNothingToPrint = "the document is empty: there is nothing to print";

// Whether the text may hold characters beyond Latin-1: a lead byte of one (0xC4 to 0xF4) is in
// it. Reads to the end unless it finds one.
bool MayHoldOthers(std::istream& in) {
  std::vector<unsigned char> block(kBlock);
  while (in) {
    in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
    const size_t n = static_cast<size_t>(in.gcount());
    unsigned char any = 0;
    for (size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(block[i] >= 0xC4 && block[i] <= 0xF4);
    if (any != 0) return true;
  }
  return false;
}

}  // namespace

TextLayout TextLayoutFor(const PaperGeometry& paper, const TextOptions& options) {
  TextLayout layout;
  const double left = options.pageLeft.value_or(paper.left);
  const double right = options.pageRight ? paper.width - *options.pageRight : paper.right;
  const double bottom = options.pageBottom.value_or(paper.bottom);
  const double top = options.pageTop ? paper.length - *options.pageTop : paper.top;
  if (options.cpi) layout.cellWidth = 72 / *options.cpi;
  if (options.lpi) layout.lineHeight = 72 / *options.lpi;
  layout.fontWidth = layout.cellWidth / 0.6;  // Courier's advance is 0.6 em
  layout.fontHeight = std::min(layout.fontWidth, layout.lineHeight);
  if (!options.cpi && !options.lpi) layout.fontWidth = layout.fontHeight = kFontSize;
  const double width = right - left;
  const double height = top - bottom;
  const double fontSize = layout.fontHeight;
  layout.textColumns = options.columns;
  // Text columns stand two cells apart.
  const double gutter = 2 * layout.cellWidth;
  const double columnWidth = (width - (options.columns - 1) * gutter) / options.columns;
  const bool margins = options.pageLeft || options.pageRight || options.pageTop || options.pageBottom;
  const int headerLines = options.prettyPrint ? 2 : 0;
  if (columnWidth < layout.cellWidth - 1e-6 || height < fontSize * 1.05 + headerLines * layout.lineHeight - 1e-6) {
    throw JobError(2, std::string(margins ? "the page margins (page-left, page-right, page-top, page-bottom)"
                                          : "the printer's imageable area") +
                          " leave no room for a line of text with these cpi, lpi and columns");
  }
  layout.columns = std::max(1, static_cast<int>(std::floor(std::max(0.0, columnWidth) / layout.cellWidth + 1e-6)));
  layout.columnStep = columnWidth + gutter;
  layout.x = left;
  layout.wrap = options.wrap;
  // The first line's capitals reach the top of the area, the last line's descenders its bottom.
  layout.firstBaseline = top - fontSize * 0.8;
  if (options.prettyPrint) {
    layout.header = true;
    layout.headerBaseline = layout.firstBaseline;
    layout.headerCells = std::max(1, static_cast<int>(std::floor(width / layout.cellWidth + 1e-6)));
    layout.firstBaseline -= headerLines * layout.lineHeight;
  }
  const double usable = height - fontSize * 0.8 - fontSize * 0.25 - headerLines * layout.lineHeight;
  layout.linesPerPage = std::max(1, static_cast<int>(std::floor(std::max(0.0, usable) / layout.lineHeight + 1e-6)) + 1);
  return layout;
}

int LayOutText(std::istream& in, std::ostream& out, const PaperGeometry& paper, std::string_view title,
               const TextOptions& options, std::vector<std::string>* warnings) {
  const TextLayout layout = TextLayoutFor(paper, options);
  const std::istream::pos_type start = in.tellg();
  auto rewind = [&] {
    in.clear();
    in.seekg(start);
    if (!in) throw JobError(1, "the text cannot be read a second time");
  };
  // The counting pass is needed for "Page N of M" and for characters beyond Latin-1 (their
  // fonts go into the prolog); a quick look for the lead bytes of such characters spares it a
  // text that has none. The counting pass counts the pages, finds the characters the fonts
  // must hold, and makes every refusal before anything is written.
  int count = -1;
  std::vector<char32_t> others;
  const bool mayNeedFonts = MayHoldOthers(in);
  rewind();
  if (layout.header || mayNeedFonts) {
    TextPages counting(nullptr, layout);
    Feed(in, counting);
    count = counting.Finish();
    if (count == 0 || counting.visible() == 0) throw JobError(2, kNothingToPrint);
    others = counting.others();
    rewind();
  }
  const TextGlyphs glyphs = GlyphsFor(others, layout, warnings);
  const bool placed = !others.empty() || layout.header;
  out << "%!PS-Adobe-3.0\n"
      << "%%Title: " << qv::support::DscLineText(title) << "\n"
      << "%%Creator: qvprint (text)\n"
      << "%%Pages: (atend)\n"
      << "%%BoundingBox: 0 0 " << std::lround(paper.width) << ' ' << std::lround(paper.length) << "\n"
      << "%%DocumentNeededResources: font Courier\n";
  if (!glyphs.fontNames.empty()) out << "%%DocumentSuppliedResources: font" << glyphs.fontNames << "\n";
  out << "%%EndComments\n" << TextProlog(layout);
  if (placed) out << PlacedProcs(layout) << glyphs.resources;
  out << "%%EndProlog\n%%BeginSetup\n";
  if (!glyphs.instances.empty()) out << "QVTextDict begin\n" << glyphs.instances << "end\n";
  out << "%%EndSetup\n";
  TextPages pages(&out, layout);
  pages.Place(&glyphs.table, std::string(title), layout.header ? HeaderDate() : std::string(), count);
  Feed(in, pages);
  const int printed = pages.Finish();
  // Without the counting pass the refusals come here, after the output (the caller drops it).
  if (printed == 0 || pages.visible() == 0) throw JobError(2, kNothingToPrint);
  if (count >= 0 && printed != count) throw JobError(1, "the text changed while it was laid out");
  if (pages.sawOthers()) throw JobError(1, "the text changed while it was laid out");
  out << "%%Trailer\n%%Pages: " << printed << "\n%%EOF\n";
  return printed;
}

}  // namespace qv::host
