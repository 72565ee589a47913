// The text of an INI file as lines, with the lookups and edits of the private-profile functions
// (internal to the platform layer). Edits keep every other line as it was, comments included.
//
// Section and key names compare without regard to case; the first section and the first key of
// a name win. Names and values are trimmed of blanks; a value in matching double or single
// quotes loses them when read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::kernel {

class IniDocument {
 public:
  static IniDocument Parse(std::u16string_view text);
  // The lines joined with the document's line ending ("\r\n" unless it used "\n"), ending with one.
  std::u16string Text() const;

  std::vector<std::u16string> SectionNames() const;
  // Keys of the section, in order; nullopt when there is no such section.
  std::optional<std::vector<std::u16string>> KeyNames(std::u16string_view section) const;
  std::optional<std::u16string> Value(std::u16string_view section, std::u16string_view key) const;

  // Replaces the key's value, or adds the key at the end of its section, or the section at the
  // end of the file.
  void Set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  // Answer whether something was removed.
  bool DeleteKey(std::u16string_view section, std::u16string_view key);
  bool DeleteSection(std::u16string_view section);

 private:
  struct Range {
    std::size_t header;  // index of the "[name]" line
    std::size_t end;     // one past the section's last line
  };
  std::optional<Range> FindSection(std::u16string_view section) const;
  std::optional<std::size_t> FindKey(const Range& range, std::u16string_view key) const;

  std::vector<std::u16string> lines_;
  std::u16string newline_ = u"\r\n";
};

}  // namespace qv::kernel
