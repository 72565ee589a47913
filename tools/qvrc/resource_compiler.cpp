/*
 * Turns a JSON description into one flat run of bytes: a section header, a table of entries, then
 * the padded data the entries point to. CompileResources parses the text, lets VersionBlock and
 * AddStringTables fill a map keyed by type, name and language, and lays that map out in key order,
 * so the order of members in the JSON does not affect the result. Checks are made while the data
 * is built; a failed one throws DescriptionError through Refuse with the path of the member, and
 * no partial section is returned. SectionSource is a separate last step that prints finished bytes
 * as a C++ array.
 */
#include "resource_compiler.h"

#include <array>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>

#include "platform/kernel/resource_format.h"
#include "platform/kernel/version_info.h"

namespace qv::qvrc {
namespace {

using nlohmann::json;
using qv::kernel::PadTo4;

// These become the type in an entry's key, so string tables (6) sort before the version block (16)
// in the finished table.
constexpr WORD kRtString = 6;
constexpr WORD kRtVersion = 16;

[[noreturn]] void Refuse(const std::string& where, const std::string& what) {
  throw DescriptionError(where + ": " + what);
}

// The size of the result counts UTF-16 units, not characters; the lengths written by the callers
// rely on that.
std::u16string Utf16(const std::string& text, const std::string& where) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the number of bytes that follow: 0xC3 >> 5 is 6, so one.
    // A stray continuation byte such as 0x80 fits no pattern and gives -1, which must be tested
    // before it is added to i.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= text.size()) Refuse(where, "text is not UTF-8");
    // The mask drops the length bits of the lead byte. For 0xC3 0xA9 it leaves 3, and the loop
    // makes (3 << 6) | 0x29 = 0xE9.
    char32_t code = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) Refuse(where, "text is not UTF-8");
      code = (code << 6) | (next & 0x3F);
    }
    i += extra + 1;
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) Refuse(where, "text is not UTF-8");
    // Above 0xFFFF a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, which splits into
    // 0xD83D and 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

WORD Number16(const json& value, const std::string& where) {
  // The type test has to come first, because get on a text would throw the JSON library's own
  // exception instead of DescriptionError. A number written as 1033.0 is not an integer here and
  // is refused.
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 0xFFFF)
    Refuse(where, "expected a number 0..65535");
  return static_cast<WORD>(value.get<std::int64_t>());
}

WORD KeyNumber(const std::string& key, const std::string& where) {
  // The digit test rules out the signs and spaces stoul would accept, and the limit of five
  // characters keeps it from throwing on overflow.
  if (key.empty() || key.size() > 5 || key.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(key) > 0xFFFF)
    Refuse(where, "expected a number 0..65535 as the name");
  return static_cast<WORD>(std::stoul(key));
}

// "1.0.33.0" -> (0x00010000, 0x00210000).
std::pair<DWORD, DWORD> ParseVersion(const json& value, const std::string& where) {
  if (!value.is_string()) Refuse(where, "expected a text a.b.c.d");
  std::string text = value.get<std::string>();
  DWORD parts[4] = {};
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    // The last part runs to the end of the text, so in "1.0.33.0.5" it is "0.5" and the digit test
    // refuses it. A missing dot gives an empty part, refused before start is computed from npos.
    std::size_t end = i < 3 ? text.find('.', start) : text.size();
    std::string part = end == std::string::npos ? std::string() : text.substr(start, end - start);
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(part) > 0xFFFF)
      Refuse(where, "expected four numbers 0..65535 joined by dots");
    parts[i] = static_cast<DWORD>(std::stoul(part));
    start = end + 1;
  }
  return {(parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]};
}

// Doubles as the type test: after it the caller can look members up by name.
void CheckMembers(const json& object, const std::string& where, std::initializer_list<const char*> known) {
  if (!object.is_object()) Refuse(where, "expected an object");
  for (const auto& [name, value] : object.items()) {
    bool ok = false;
    for (const char* k : known) ok = ok || name == k;
    if (!ok) Refuse(where + "." + name, "unknown member");
  }
}

void Append(std::vector<unsigned char>& out, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

// Padding is counted from the start of the vector, so its contents stay aligned only if the vector
// itself is later placed on an aligned offset.
void PadOut(std::vector<unsigned char>& out) { out.resize(PadTo4(out.size()), 0); }

// The header holds the key length in units without a terminator and the value length in bytes,
// both before padding; a reader has to skip the padding itself. "\VarFileInfo\Translation" is
// stored as 24 and takes 48 bytes.
void AppendRecord(std::vector<unsigned char>& out, const std::u16string& key, WORD kind, const void* value,
                  std::size_t valueBytes) {
  qv::kernel::VersionRecordHeader header{static_cast<WORD>(key.size()), kind, static_cast<DWORD>(valueBytes)};
  Append(out, &header, sizeof header);
  Append(out, key.data(), key.size() * 2);
  PadOut(out);
  Append(out, value, valueBytes);
  PadOut(out);
}

std::vector<unsigned char> VersionBlock(const json& version) {
  const std::string where = "version";
  CheckMembers(version, where, {"fileVersion", "productVersion", "fileType", "translations", "strings"});
  if (!version.contains("fileVersion")) Refuse(where + ".fileVersion", "required");
  VS_FIXEDFILEINFO fixed{};
  fixed.dwSignature = VS_FFI_SIGNATURE;
  fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  std::tie(fixed.dwFileVersionMS, fixed.dwFileVersionLS) = ParseVersion(version["fileVersion"], where + ".fileVersion");
  std::tie(fixed.dwProductVersionMS, fixed.dwProductVersionLS) =
      ParseVersion(version.value("productVersion", version["fileVersion"]), where + ".productVersion");
  // The mask marks flag bits as meaningful, while dwFileFlags keeps the zero from the initialiser,
  // so none of them is set.
  fixed.dwFileFlagsMask = 0x3F;
  fixed.dwFileOS = VOS_NT_WINDOWS32;
  std::string type = version.value("fileType", "dll");
  if (type != "dll" && type != "app") Refuse(where + ".fileType", "expected \"dll\" or \"app\"");
  fixed.dwFileType = type == "dll" ? VFT_DLL : VFT_APP;

  std::vector<WORD> translations;
  json pairs = version.value("translations", json::array({json::array({1033, 1200})}));
  if (!pairs.is_array()) Refuse(where + ".translations", "expected a list of [language, code page]");
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    std::string at = where + ".translations[" + std::to_string(i) + "]";
    if (!pairs[i].is_array() || pairs[i].size() != 2) Refuse(at, "expected [language, code page]");
    // Pairs are stored flat, language first: [[1033, 1200]] becomes two words, 4 bytes. An empty
    // list is accepted and gives a record with an empty value.
    translations.push_back(Number16(pairs[i][0], at));
    translations.push_back(Number16(pairs[i][1], at));
  }

  std::vector<unsigned char> records;
  DWORD count = 0;
  AppendRecord(records, u"\\", qv::kernel::kVersionValueBinary, &fixed, sizeof fixed);
  AppendRecord(records, u"\\VarFileInfo\\Translation", qv::kernel::kVersionValueBinary, translations.data(),
               translations.size() * 2);
  // count goes into the block header, so it has to grow with each AppendRecord call.
  count += 2;
  if (version.contains("strings")) {
    const json& tables = version["strings"];
    if (!tables.is_object()) Refuse(where + ".strings", "expected an object of string tables");
    for (const auto& [table, values] : tables.items()) {
      std::string at = where + ".strings." + table;
      if (table.size() != 8 || table.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        Refuse(at, "expected 8 hexadecimal digits (language and code page)");
      if (!values.is_object()) Refuse(at, "expected an object of texts");
      for (const auto& [name, value] : values.items()) {
        if (!value.is_string()) Refuse(at + "." + name, "expected a text");
        std::u16string text = Utf16(value.get<std::string>(), at + "." + name);
        // The terminator is part of the value and is counted in its size, so an empty text still
        // takes 2 bytes.
        text.push_back(0);
        AppendRecord(records, Utf16("\\StringFileInfo\\" + table + "\\" + name, at), qv::kernel::kVersionValueText,
                     text.data(), text.size() * 2);
        ++count;
      }
    }
  }
  // Built last because it needs the final count and the total size, which includes the header
  // itself.
  qv::kernel::VersionBlockHeader header{{'Q', 'V', 'V', 'I'}, static_cast<DWORD>(sizeof header + records.size()),
                                        count, 0};
  std::vector<unsigned char> out;
  Append(out, &header, sizeof header);
  Append(out, records.data(), records.size());
  return out;
}

using EntryKey = std::tuple<WORD, WORD, WORD>;  // type, name, language

void AddStringTables(const json& tables, std::map<EntryKey, std::vector<unsigned char>>& entries) {
  if (!tables.is_object()) Refuse("stringTables", "expected an object keyed by language");
  for (const auto& [languageText, strings] : tables.items()) {
    std::string where = "stringTables." + languageText;
    WORD language = KeyNumber(languageText, where);
    if (!strings.is_object()) Refuse(where, "expected an object keyed by string id");
    // Strings are stored in blocks of 16 for each language. Only blocks that hold a given id are
    // created, and their other slots stay empty texts.
    std::map<WORD, std::array<std::u16string, 16>> blocks;
    for (const auto& [idText, value] : strings.items()) {
      WORD id = KeyNumber(idText, where + "." + idText);
      if (!value.is_string()) Refuse(where + "." + idText, "expected a text");
      std::u16string text = Utf16(value.get<std::string>(), where + "." + idText);
      // The length is written as a WORD below; a longer text would have it cut short, and a reader
      // would lose its place in the block.
      if (text.size() > 0xFFFF) Refuse(where + "." + idText, "text longer than 65535 units");
      // Id 174 goes to block (174 >> 4) + 1 = 11, slot 174 & 15 = 14.
      blocks[static_cast<WORD>((id >> 4) + 1)][id & 15] = std::move(text);
    }
    for (const auto& [block, texts] : blocks) {
      std::vector<unsigned char> data;
      // All 16 slots are written in order, an unused one as a zero length, because a slot is found
      // only by stepping over those before it. There is no terminator: "Untitled" is the word 8
      // and 16 bytes.
      for (const std::u16string& text : texts) {
        WORD length = static_cast<WORD>(text.size());
        Append(data, &length, sizeof length);
        Append(data, text.data(), text.size() * 2);
      }
      entries[{kRtString, block, language}] = std::move(data);
    }
  }
}

}  // namespace

std::vector<unsigned char> CompileResources(const std::string& descriptionJson) {
  // With exceptions turned off, a syntax error comes back as a discarded value and can be reported
  // as a DescriptionError.
  json description = json::parse(descriptionJson, nullptr, false);
  if (description.is_discarded()) Refuse("description", "not valid JSON");
  CheckMembers(description, "description", {"version", "stringTables"});
  std::map<EntryKey, std::vector<unsigned char>> entries;
  if (description.contains("version")) entries[{kRtVersion, 1, 0}] = VersionBlock(description["version"]);
  if (description.contains("stringTables")) AddStringTables(description["stringTables"], entries);

  // Offsets count from the start of the section, so the table's size must be known first: every
  // entry has to be in the map by now.
  std::size_t dataStart = sizeof(qv::kernel::ResourceSectionHeader) + entries.size() * sizeof(qv::kernel::ResourceEntry);
  std::vector<unsigned char> data;
  std::vector<qv::kernel::ResourceEntry> table;
  for (const auto& [key, bytes] : entries) {
    auto [type, name, language] = key;
    // The offset is taken before the data is appended, and the size leaves out the padding. A
    // block holding only "Unbenannt" is 32 + 18 = 50 bytes and is recorded as 50, though padding
    // follows it.
    table.push_back({type, name, language, 0, static_cast<DWORD>(dataStart + data.size()),
                     static_cast<DWORD>(bytes.size())});
    Append(data, bytes.data(), bytes.size());
    PadOut(data);
  }
  // An empty description still gives this header, with a count of zero.
  qv::kernel::ResourceSectionHeader header{{'Q', 'V', 'R', 'S'}, qv::kernel::kResourceFormatVersion, 0,
                                           static_cast<DWORD>(table.size()),
                                           static_cast<DWORD>(dataStart + data.size())};
  std::vector<unsigned char> out;
  Append(out, &header, sizeof header);
  Append(out, table.data(), table.size() * sizeof(qv::kernel::ResourceEntry));
  Append(out, data.data(), data.size());
  return out;
}

std::string SectionSource(const std::vector<unsigned char>& bytes, const std::string& origin) {
  std::ostringstream out;
  // The array is static and nothing in the source refers to it; the used attribute keeps the
  // compiler from dropping it.
  out << "// Made by qvrc from " << origin << "; the build makes it again when that changes.\n"
      << "// The module's resource section: read from the file by the platform's resource functions.\n"
      << "__attribute__((section(\"" << qv::kernel::kResourceSectionName << "\"), used, aligned(16)))\n"
      << "static const unsigned char kResourceSection[" << bytes.size() << "] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Without the cast the stream would print each byte as a raw character instead of a number.
    out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(bytes[i]) << ',';
  }
  out << "\n};\n";
  return out.str();
}

}  // namespace qv::qvrc
