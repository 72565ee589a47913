// The fonts that print the characters of a text outside Latin-1, found through fontconfig and
// carried in the job as subsets holding only the glyphs the text uses.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qv::host {

// Whether c takes two cells of a line: the East Asian wide and fullwidth characters (CJK
// ideographs, kana, Hangul syllables, fullwidth forms). Told by the character alone, so that a
// page holds the same characters whatever fonts are installed.
bool IsWideCharacter(char32_t c);

// A font of the job: its PostScript resources and what the layout needs to place its glyphs.
struct EmbeddedFont {
  // "%%BeginResource: font NAME" ... "%%EndResource" for NAME, then NAME.1, NAME.2 ... (as
  // many as there are further 256 characters), each with the characters' glyphs under the names
  // uniXXXX (uXXXXX beyond the BMP), so that a PDF made of the job keeps the text.
  std::string resources;
  std::vector<double> advances;  // of each character in em, in the order given
};

// The installed fonts in the order they are tried: DejaVu Sans Mono (or what fontconfig
// chooses for it), then the fonts of fontconfig's list for "monospace" for the characters it
// lacks. Only scalable sfnt fonts (TrueType or OpenType) are taken. Fonts are opened when first needed.
class TextFonts {
 public:
  TextFonts();
  ~TextFonts();
  TextFonts(const TextFonts&) = delete;
  TextFonts& operator=(const TextFonts&) = delete;

  // The font that prints c (an index for Embed), or -1 when no installed font has it.
  int FontFor(char32_t c);

  // The font's glyphs for `characters` (each one FontFor gave this font) as the resources of
  // the fonts NAME, NAME.1 ...: character i is code i % 256 of the (i / 256)-th. TrueType
  // outlines go in as a Type 42 font whose data is the font subset by HarfBuzz; CFF outlines
  // (OpenType fonts such as Noto CJK) as a Type 3 font drawing the outlines FreeType reads.
  // Throws JobError(1) when the font cannot be read or subset.
  EmbeddedFont Embed(int font, const std::vector<char32_t>& characters, const std::string& name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::host
