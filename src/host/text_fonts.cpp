#include "host/text_fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "host/print_job.h"
#include "platform/kernel/system_library.h"

namespace qv::host {
namespace {

// The font libraries, loaded when the first text needs fonts, not at every job's start.
constinit qv::kernel::SystemLibrary g_fontconfig("libfontconfig.so.1", "the fonts of a text", "libfontconfig1");
constinit qv::kernel::SystemLibrary g_freetype("libfreetype.so.6", "the fonts of a text", "libfreetype6");
constinit qv::kernel::SystemLibrary g_harfbuzz("libharfbuzz.so.0", "the fonts of a text", "libharfbuzz0b");
constinit qv::kernel::SystemLibrary g_harfbuzzSubset("libharfbuzz-subset.so.0", "the fonts of a text",
                                                    "libharfbuzz-subset0");

// Every function of the font libraries used below, with its library.
#define QV_FONT_FUNCTIONS(X) \
  X(g_fontconfig, FcInit) \
  X(g_fontconfig, FcNameParse) \
  X(g_fontconfig, FcPatternAddBool) \
  X(g_fontconfig, FcConfigSubstitute) \
  X(g_fontconfig, FcDefaultSubstitute) \
  X(g_fontconfig, FcFontMatch) \
  X(g_fontconfig, FcFontSort) \
  X(g_fontconfig, FcPatternDestroy) \
  X(g_fontconfig, FcPatternGetCharSet) \
  X(g_fontconfig, FcCharSetHasChar) \
  X(g_fontconfig, FcPatternGetString) \
  X(g_fontconfig, FcPatternGetInteger) \
  X(g_freetype, FT_Init_FreeType) \
  X(g_freetype, FT_Done_FreeType) \
  X(g_freetype, FT_New_Face) \
  X(g_freetype, FT_Done_Face) \
  X(g_freetype, FT_Get_Char_Index) \
  X(g_freetype, FT_Load_Glyph) \
  X(g_freetype, FT_Load_Sfnt_Table) \
  X(g_freetype, FT_Outline_Get_CBox) \
  X(g_freetype, FT_Outline_Decompose) \
  X(g_harfbuzz, hb_blob_create_from_file_or_fail) \
  X(g_harfbuzz, hb_blob_destroy) \
  X(g_harfbuzz, hb_blob_get_data) \
  X(g_harfbuzz, hb_face_create) \
  X(g_harfbuzz, hb_face_destroy) \
  X(g_harfbuzz, hb_face_reference_blob) \
  X(g_harfbuzz, hb_font_create) \
  X(g_harfbuzz, hb_font_destroy) \
  X(g_harfbuzz, hb_font_get_nominal_glyph) \
  X(g_harfbuzz, hb_set_add) \
  X(g_harfbuzzSubset, hb_subset_input_create_or_fail) \
  X(g_harfbuzzSubset, hb_subset_input_destroy) \
  X(g_harfbuzzSubset, hb_subset_input_set_flags) \
  X(g_harfbuzzSubset, hb_subset_input_unicode_set) \
  X(g_harfbuzzSubset, hb_subset_or_fail)

struct FontFunctions {
#define QV_FONT_POINTER(library, name) decltype(::name)* name;
  QV_FONT_FUNCTIONS(QV_FONT_POINTER)
#undef QV_FONT_POINTER
};

// The functions, loaded the first time; null when a library or a function cannot be had.
const FontFunctions* LoadFonts() {
  static const FontFunctions* const functions = []() -> const FontFunctions* {
    static FontFunctions f{};
    bool complete = true;
#define QV_FONT_LOAD(library, name) \
  complete = (f.name = qv::kernel::Function<decltype(::name)>(library, #name)) && complete;
    QV_FONT_FUNCTIONS(QV_FONT_LOAD)
#undef QV_FONT_LOAD
    return complete ? &f : nullptr;
  }();
  return functions;
}

// Why the font libraries cannot be used: the first library's reason.
std::string FontsError() {
  for (const auto* library : {&g_fontconfig, &g_freetype, &g_harfbuzz, &g_harfbuzzSubset}) {
    if (std::string error = library->Error(); !error.empty()) return error;
  }
  return "the font libraries cannot be used";
}

// Only called once a TextFonts exists, so after LoadFonts() answered.
const FontFunctions& Fonts() { return *LoadFonts(); }

}  // namespace
}  // namespace qv::host

namespace qv::host {

bool IsWideCharacter(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

namespace {

// A string of the font's data may hold at most 65535 bytes; one is kept for the pad byte.
constexpr size_t kMaxSfntsString = 65534;

std::string GlyphName(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, c <= 0xFFFF ? "uni%04X" : "u%05X", static_cast<unsigned>(c));
  return name;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

std::uint32_t Read32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t Read16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Where the font's data may be cut between strings of /sfnts: at the start of a table, and in
// the glyph table at the start of a glyph (as Type 42 asks), from the font's own directory.
std::vector<size_t> CutPoints(const unsigned char* data, size_t size) {
  std::vector<size_t> cuts{0, size};
  if (size < 12) return cuts;
  const unsigned tables = Read16(data + 4);
  size_t glyf = 0, glyfLength = 0, loca = 0, locaLength = 0;
  int locFormat = 0;
  for (unsigned i = 0; i < tables && 12 + 16 * (i + 1) <= size; ++i) {
    const unsigned char* record = data + 12 + 16 * i;
    const std::string_view tag(reinterpret_cast<const char*>(record), 4);
    const size_t offset = Read32(record + 8), length = Read32(record + 12);
    if (offset > size || length > size - offset) continue;
    cuts.push_back(offset);
    if (tag == "glyf") glyf = offset, glyfLength = length;
    if (tag == "loca") loca = offset, locaLength = length;
    if (tag == "head" && length >= 54) locFormat = static_cast<std::int16_t>(Read16(data + offset + 50));
  }
  if (glyf != 0 && loca != 0) {
    const size_t entry = locFormat == 0 ? 2 : 4;
    for (size_t at = 0; at + entry <= locaLength; at += entry) {
      const size_t offset = entry == 2 ? size_t{Read16(data + loca + at)} * 2 : Read32(data + loca + at);
      if (offset <= glyfLength) cuts.push_back(glyf + offset);
    }
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  return cuts;
}

// The font's data as the /sfnts array: hex strings cut at the points above, an odd one padded
// with a zero byte (which Type 42 says to drop).
std::string SfntsArray(const unsigned char* data, size_t size) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::vector<size_t> cuts = CutPoints(data, size);
  std::string out = "/sfnts [\n";
  size_t start = 0;
  auto emit = [&](size_t end) {
    out += '<';
    for (size_t i = start; i < end; ++i) {
      if (i > start && (i - start) % 64 == 0) out += '\n';
      out += kHex[data[i] >> 4];
      out += kHex[data[i] & 15];
    }
    if ((end - start) % 2 != 0) out += "00";
    out += ">\n";
    start = end;
  };
  for (size_t i = 1; i < cuts.size(); ++i) {
    // A string ends at the last cut that keeps it within the limit; a stretch between two cuts
    // that no string can hold (no glyph is that large) is cut where it must be.
    while (cuts[i] - start > kMaxSfntsString) emit(cuts[i - 1] > start ? cuts[i - 1] : start + kMaxSfntsString);
  }
  if (start < size) emit(size);
  out += "] def\n";
  return out;
}

// The Encoding of the k-th font of 256 characters.
std::string EncodingOf(const std::vector<char32_t>& characters, size_t first) {
  std::string out = "/Encoding [";
  for (size_t code = 0; code < 256; ++code) {
    if (code % 8 == 0) out += '\n';
    out += '/';
    out += first + code < characters.size() ? GlyphName(characters[first + code]) : ".notdef";
    out += ' ';
  }
  out += "\n] def\n";
  return out;
}

// The fonts NAME.1 ... for characters past the first 256: NAME with another Encoding.
std::string FurtherEncodings(const std::vector<char32_t>& characters, const std::string& name) {
  std::string out;
  for (size_t first = 256, k = 1; first < characters.size(); first += 256, ++k) {
    const std::string instance = name + "." + std::to_string(k);
    out += "%%BeginResource: font " + instance + "\n/" + name +
           " findfont dup length dict begin\n"
           "{1 index /FID ne {def} {pop pop} ifelse} forall\n" +
           EncodingOf(characters, first) + "currentdict end /" + instance + " exch definefont pop\n%%EndResource\n";
  }
  return out;
}

struct FontFile {
  std::string path;
  int index = 0;
  FcCharSet* charset = nullptr;  // owned by the font set it came from
  FT_Face face = nullptr;
  bool opened = false;
};

// Writes a glyph's outline as PostScript path operators (font units).
struct OutlineWriter {
  std::string& out;
  bool open = false;
  FT_Vector last{};
  static OutlineWriter& Of(void* user) { return *static_cast<OutlineWriter*>(user); }
  void Point(const FT_Vector& p) {
    out += std::to_string(p.x);
    out += ' ';
    out += std::to_string(p.y);
    out += ' ';
  }
  static int Move(const FT_Vector* to, void* user) {
    auto& w = Of(user);
    if (w.open) w.out += "closepath ";
    w.open = true;
    w.Point(*to);
    w.out += "moveto\n";
    w.last = *to;
    return 0;
  }
  static int Line(const FT_Vector* to, void* user) {
    auto& w = Of(user);
    w.Point(*to);
    w.out += "lineto\n";
    w.last = *to;
    return 0;
  }
  static int Conic(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto& w = Of(user);
    // The quadratic curve as the cubic that draws it; thirds kept to a hundredth.
    char text[160];
    const double c1x = w.last.x + 2.0 / 3 * (control->x - w.last.x), c1y = w.last.y + 2.0 / 3 * (control->y - w.last.y);
    const double c2x = to->x + 2.0 / 3 * (control->x - to->x), c2y = to->y + 2.0 / 3 * (control->y - to->y);
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f %.2f %ld %ld curveto\n", c1x, c1y, c2x, c2y,
                  static_cast<long>(to->x), static_cast<long>(to->y));
    w.out += text;
    w.last = *to;
    return 0;
  }
  static int Cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto& w = Of(user);
    w.Point(*c1);
    w.Point(*c2);
    w.Point(*to);
    w.out += "curveto\n";
    w.last = *to;
    return 0;
  }
};

}  // namespace

struct TextFonts::Impl {
  FT_Library library = nullptr;
  const FcFontSet* fallbacks = nullptr;  // fontconfig's list for "monospace", read when first needed
  bool fallbacksRead = false;
  std::vector<FontFile> fonts;     // [0] the first choice, then the fallbacks as they are opened
  std::unordered_map<char32_t, int> chosen;

  ~Impl() {
    for (auto& font : fonts) {
      if (font.face != nullptr) Fonts().FT_Done_Face(font.face);
    }
    if (library != nullptr) Fonts().FT_Done_FreeType(library);
  }

  static FcPattern* Pattern(const char* family) {
    FcPattern* pattern = Fonts().FcNameParse(reinterpret_cast<const FcChar8*>(family));
    Fonts().FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    Fonts().FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    Fonts().FcDefaultSubstitute(pattern);
    return pattern;
  }

  // Opens the font with FreeType; a font that is not a scalable sfnt is left out.
  bool Open(FontFile& font) {
    if (font.opened) return font.face != nullptr;
    font.opened = true;
    if (Fonts().FT_New_Face(library, font.path.c_str(), font.index, &font.face) != 0) {
      font.face = nullptr;
      return false;
    }
    if (!FT_IS_SFNT(font.face) || !FT_IS_SCALABLE(font.face) || font.face->units_per_EM == 0) {
      Fonts().FT_Done_Face(font.face);
      font.face = nullptr;
    }
    return font.face != nullptr;
  }

  // Sorting the installed fonts takes fontconfig tens of milliseconds, so the list is made once
  // for the process (and kept: it does not change while it runs).
  void ReadFallbacks() {
    fallbacksRead = true;
    static std::once_flag once;
    static FcFontSet* list = nullptr;
    std::call_once(once, [] {
      FcPattern* pattern = Pattern("monospace");
      FcResult result;
      list = Fonts().FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
      Fonts().FcPatternDestroy(pattern);
    });
    fallbacks = list;
  }

  // A fallback font file of the list, opened once (a file that two entries name is one font).
  int FallbackFor(char32_t c) {
    if (!fallbacksRead) ReadFallbacks();
    if (fallbacks == nullptr) return -1;
    for (int i = 0; i < fallbacks->nfont; ++i) {
      FcPattern* p = fallbacks->fonts[i];
      FcCharSet* charset = nullptr;
      if (Fonts().FcPatternGetCharSet(p, FC_CHARSET, 0, &charset) != FcResultMatch ||
          !Fonts().FcCharSetHasChar(charset, c))
        continue;
      FcChar8* file = nullptr;
      int index = 0;
      if (Fonts().FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
      Fonts().FcPatternGetInteger(p, FC_INDEX, 0, &index);
      const std::string path(reinterpret_cast<const char*>(file));
      int at = -1;
      for (size_t k = 0; k < fonts.size(); ++k) {
        if (fonts[k].path == path && fonts[k].index == index) at = static_cast<int>(k);
      }
      if (at < 0) {
        fonts.push_back({path, index, charset});
        at = static_cast<int>(fonts.size() - 1);
      }
      FontFile& font = fonts[static_cast<size_t>(at)];
      if (Open(font) && Fonts().FT_Get_Char_Index(font.face, c) != 0) return at;
    }
    return -1;
  }
};

TextFonts::TextFonts() : impl_(std::make_unique<Impl>()) {
  if (!LoadFonts()) throw JobError(1, FontsError());
  if (Fonts().FcInit() != FcTrue) throw JobError(1, "fontconfig cannot be set up to find the fonts for the text");
  if (Fonts().FT_Init_FreeType(&impl_->library) != 0) {
    throw JobError(1, "FreeType cannot be set up to read the fonts for the text");
  }
  FcPattern* pattern = Impl::Pattern("DejaVu Sans Mono");
  FcResult result;
  FcPattern* match = Fonts().FcFontMatch(nullptr, pattern, &result);
  Fonts().FcPatternDestroy(pattern);
  if (match != nullptr) {
    FcChar8* file = nullptr;
    int index = 0;
    if (Fonts().FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      Fonts().FcPatternGetInteger(match, FC_INDEX, 0, &index);
      impl_->fonts.push_back({reinterpret_cast<const char*>(file), index});
    }
    Fonts().FcPatternDestroy(match);
  }
}

TextFonts::~TextFonts() = default;

int TextFonts::FontFor(char32_t c) {
  const auto found = impl_->chosen.find(c);
  if (found != impl_->chosen.end()) return found->second;
  int font = -1;
  if (!impl_->fonts.empty() && impl_->Open(impl_->fonts[0]) &&
      Fonts().FT_Get_Char_Index(impl_->fonts[0].face, c) != 0) {
    font = 0;
  } else {
    font = impl_->FallbackFor(c);
  }
  impl_->chosen.emplace(c, font);
  return font;
}

EmbeddedFont TextFonts::Embed(int index, const std::vector<char32_t>& characters, const std::string& name) {
  FontFile& font = impl_->fonts.at(static_cast<size_t>(index));
  FT_Face face = font.face;
  const double em = face->units_per_EM;
  EmbeddedFont embedded;
  std::vector<FT_UInt> glyphs;
  for (char32_t c : characters) {
    const FT_UInt glyph = Fonts().FT_Get_Char_Index(face, c);
    glyphs.push_back(glyph);
    double advance = 0;
    if (Fonts().FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
      advance = static_cast<double>(face->glyph->metrics.horiAdvance) / em;
    }
    embedded.advances.push_back(advance);
  }
  FT_ULong glyfLength = 0;
  const bool trueType = Fonts().FT_Load_Sfnt_Table(face, TTAG_glyf, 0, nullptr, &glyfLength) == 0 && glyfLength > 0;
  const std::string bbox = "/FontBBox [" + Number(face->bbox.xMin / em) + " " + Number(face->bbox.yMin / em) + " " +
                           Number(face->bbox.xMax / em) + " " + Number(face->bbox.yMax / em) + "] def\n";
  std::string& out = embedded.resources;
  out = "%%BeginResource: font " + name + "\n12 dict begin\n/FontName /" + name + " def\n/PaintType 0 def\n";
  if (trueType) {
    hb_blob_t* blob = Fonts().hb_blob_create_from_file_or_fail(font.path.c_str());
    if (blob == nullptr) throw JobError(1, "cannot read the font " + font.path);
    hb_face_t* source = Fonts().hb_face_create(blob, static_cast<unsigned>(font.index));
    Fonts().hb_blob_destroy(blob);
    hb_subset_input_t* input = Fonts().hb_subset_input_create_or_fail();
    if (input == nullptr) {
      Fonts().hb_face_destroy(source);
      throw JobError(1, "cannot subset the font " + font.path);
    }
    hb_set_t* unicodes = Fonts().hb_subset_input_unicode_set(input);
    for (char32_t c : characters) Fonts().hb_set_add(unicodes, c);
    Fonts().hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING);
    hb_face_t* subset = Fonts().hb_subset_or_fail(source, input);
    Fonts().hb_subset_input_destroy(input);
    Fonts().hb_face_destroy(source);
    if (subset == nullptr) throw JobError(1, "cannot subset the font " + font.path);
    hb_font_t* subsetFont = Fonts().hb_font_create(subset);
    hb_blob_t* data = Fonts().hb_face_reference_blob(subset);
    unsigned size = 0;
    const char* bytes = Fonts().hb_blob_get_data(data, &size);
    out += "/FontType 42 def\n/FontMatrix [1 0 0 1 0 0] def\n" + bbox + EncodingOf(characters, 0);
    out += "/CharStrings " + std::to_string(characters.size() + 1) + " dict dup begin\n/.notdef 0 def\n";
    for (char32_t c : characters) {
      hb_codepoint_t glyph = 0;
      Fonts().hb_font_get_nominal_glyph(subsetFont, c, &glyph);
      out += "/" + GlyphName(c) + " " + std::to_string(glyph) + " def\n";
    }
    out += "end def\n";
    out += SfntsArray(reinterpret_cast<const unsigned char*>(bytes), size);
    Fonts().hb_blob_destroy(data);
    Fonts().hb_font_destroy(subsetFont);
    Fonts().hb_face_destroy(subset);
  } else {
    out += "/FontType 3 def\n/FontMatrix [" + Number(1 / em) + " 0 0 " + Number(1 / em) + " 0 0] def\n" +
           "/FontBBox [" + std::to_string(face->bbox.xMin) + " " + std::to_string(face->bbox.yMin) + " " +
           std::to_string(face->bbox.xMax) + " " + std::to_string(face->bbox.yMax) + "] def\n" +
           EncodingOf(characters, 0);
    out += "/CharProcs " + std::to_string(characters.size() + 1) + " dict dup begin\n/.notdef {" +
           std::to_string(static_cast<long>(em / 2)) + " 0 0 0 0 0 setcachedevice} bind def\n";
    FT_Outline_Funcs funcs{};
    funcs.move_to = &OutlineWriter::Move;
    funcs.line_to = &OutlineWriter::Line;
    funcs.conic_to = &OutlineWriter::Conic;
    funcs.cubic_to = &OutlineWriter::Cubic;
    for (size_t i = 0; i < characters.size(); ++i) {
      out += "/" + GlyphName(characters[i]) + " {";
      if (Fonts().FT_Load_Glyph(face, glyphs[i], FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
          face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        throw JobError(1, "cannot read a glyph of the font " + font.path);
      }
      FT_BBox box{};
      Fonts().FT_Outline_Get_CBox(&face->glyph->outline, &box);
      out += std::to_string(face->glyph->metrics.horiAdvance) + " 0 " + std::to_string(box.xMin) + " " +
             std::to_string(box.yMin) + " " + std::to_string(box.xMax) + " " + std::to_string(box.yMax) +
             " setcachedevice\n";
      OutlineWriter writer{out};
      Fonts().FT_Outline_Decompose(&face->glyph->outline, &funcs, &writer);
      if (writer.open) out += "closepath fill";
      out += "} bind def\n";
    }
    out += "end def\n"
           "/BuildGlyph {exch /CharProcs get exch 2 copy known not {pop /.notdef} if get exec} bind def\n"
           "/BuildChar {1 index /Encoding get exch get 1 index /BuildGlyph get exec} bind def\n";
  }
  out += "FontName currentdict end definefont pop\n%%EndResource\n";
  out += FurtherEncodings(characters, name);
  return embedded;
}

}  // namespace qv::host
