/*
 * Holds an INI text as a list of lines and interprets them afresh on each lookup, with no index to
 * keep in step with edits. Lookups and edits of a key first find the section's range of lines,
 * then the key's line within it. A Range holds plain indexes into the lines, so it is stale once a
 * line is inserted or erased; each edit therefore finds its range anew and changes the list last.
 */
#include "platform/kernel/ini_document.h"

#include "platform/text/case.h"

namespace qv::kernel {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Returns a view into the same characters, so the result lives only as long as the line it came
// from.
std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == u'\r')) s.remove_suffix(1);
  return s;
}

// The section name of a "[name]" line.
std::optional<std::u16string_view> HeaderName(std::u16string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != u'[') return std::nullopt;
  // Text after the bracket is ignored, and a missing bracket is tolerated: "[ab] x" and "[ab" both
  // give "ab".
  std::size_t close = line.find(u']');
  std::u16string_view name = line.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1);
  return Trim(name);
}

struct KeyLine {
  std::u16string_view key;
  std::u16string_view value;
};

std::optional<KeyLine> ParseKeyLine(std::u16string_view line) {
  std::u16string_view t = Trim(line);
  if (t.empty() || t.front() == u';' || t.front() == u'[') return std::nullopt;
  // Splits at the first equals sign, so "a=b=c" has the key "a" and the value "b=c".
  std::size_t eq = t.find(u'=');
  if (eq == std::u16string_view::npos) return std::nullopt;
  return KeyLine{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

}  // namespace

IniDocument IniDocument::Parse(std::u16string_view text) {
  IniDocument doc;
  // Only a text with line feeds and no "\r\n" at all switches the ending; a mixed text is written
  // back with "\r\n" throughout.
  if (text.find(u"\r\n") == std::u16string_view::npos && text.find(u'\n') != std::u16string_view::npos)
    doc.newline_ = u"\n";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    doc.lines_.emplace_back(line);
    // A final line break adds no empty line: "a\nb\n" gives two lines, as does "a\nb".
    start = end + 1;
  }
  return doc;
}

std::u16string IniDocument::Text() const {
  std::u16string out;
  for (const auto& line : lines_) out += line + newline_;
  return out;
}

std::optional<IniDocument::Range> IniDocument::FindSection(std::u16string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    auto name = HeaderName(lines_[i]);
    if (!name || !text::EqualsNoCase(*name, Trim(section))) continue;
    // The section runs to the next header of any name, or to the end of the file.
    std::size_t end = i + 1;
    while (end < lines_.size() && !HeaderName(lines_[end])) ++end;
    return Range{i, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> IniDocument::FindKey(const Range& range, std::u16string_view key) const {
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    auto line = ParseKeyLine(lines_[i]);
    if (line && text::EqualsNoCase(line->key, Trim(key))) return i;
  }
  return std::nullopt;
}

// Lists every header in file order, so a repeated section name appears repeatedly.
std::vector<std::u16string> IniDocument::SectionNames() const {
  std::vector<std::u16string> names;
  for (const auto& line : lines_)
    if (auto name = HeaderName(line)) names.emplace_back(*name);
  return names;
}

std::optional<std::vector<std::u16string>> IniDocument::KeyNames(std::u16string_view section) const {
  auto range = FindSection(section);
  if (!range) return std::nullopt;
  std::vector<std::u16string> keys;
  for (std::size_t i = range->header + 1; i < range->end; ++i)
    if (auto line = ParseKeyLine(lines_[i])) keys.emplace_back(line->key);
  return keys;
}

std::optional<std::u16string> IniDocument::Value(std::u16string_view section, std::u16string_view key) const {
  auto range = FindSection(section);
  if (!range) return std::nullopt;
  auto at = FindKey(*range, key);
  if (!at) return std::nullopt;
  // The dereference holds because FindKey answers only indexes of lines that ParseKeyLine accepts.
  std::u16string_view value = ParseKeyLine(lines_[*at])->value;
  // The size test keeps a lone quote character from counting as both the opening and the closing
  // one.
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::u16string(value);
}

void IniDocument::Set(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  // A line break would let a value write further keys or sections of its own.
  value = value.substr(0, value.find_first_of(u"\r\n"));
  std::u16string_view k = Trim(key);
  auto range = FindSection(section);
  if (!range) {
    lines_.push_back(u"[" + std::u16string(Trim(section)) + u"]");
    lines_.push_back(std::u16string(k) + u"=" + std::u16string(value));
    return;
  }
  if (auto at = FindKey(*range, k)) {
    // Keeps the key as the file spells it, though not the blanks around the sign: setting "name"
    // on "Name = old" writes "Name=new".
    std::u16string spelled(ParseKeyLine(lines_[*at])->key);
    lines_[*at] = spelled + u"=" + std::u16string(value);
    return;
  }
  // After the section's last non-blank line, so that a blank separator stays before the next.
  std::size_t insert = range->end;
  while (insert > range->header + 1 && Trim(lines_[insert - 1]).empty()) --insert;
  // With the header at 0, a key at 1, a blank at 2 and the next header at 3, the new line goes in
  // at 2 and the blank moves to 3.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), std::u16string(k) + u"=" + std::u16string(value));
}

bool IniDocument::DeleteKey(std::u16string_view section, std::u16string_view key) {
  auto range = FindSection(section);
  if (!range) return false;
  auto at = FindKey(*range, key);
  if (!at) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*at));
  return true;
}

bool IniDocument::DeleteSection(std::u16string_view section) {
  auto range = FindSection(section);
  if (!range) return false;
  // Takes comments and blank lines up to the next header along with the section. A later section
  // of the same name is then the one found.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
               lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
  return true;
}

}  // namespace qv::kernel
