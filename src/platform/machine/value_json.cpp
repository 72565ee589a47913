#include "platform/machine/value_json.h"

#include <charconv>
#include <cstdint>

#include "platform/text/utf.h"
#include "platform/text/utf_check.h"

namespace qv::machine {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

struct TypeName {
  DWORD type;
  std::string_view name;
  bool accepted;  // may be named in a definition or a command
};

constexpr TypeName kTypes[] = {
    {1, "REG_SZ", true},    {2, "REG_EXPAND_SZ", true},         {7, "REG_MULTI_SZ", true},
    {4, "REG_DWORD", true}, {11, "REG_QWORD", true},            {3, "REG_BINARY", true},
    {0, "REG_NONE", false}, {5, "REG_DWORD_BIG_ENDIAN", false}, {6, "REG_LINK", false},
};

constexpr char kDwordRange[] = "REG_DWORD needs an integer from 0 to 4294967295";
constexpr char kQwordRange[] = "REG_QWORD needs an integer from 0 to 18446744073709551615";

std::optional<std::string> EncodeText(DWORD type, const json& v, std::vector<BYTE>* out) {
  if (!v.is_string()) return RegistryTypeName(type) + " needs a string";
  const auto& s = v.get_ref<const std::string&>();
  if (s.find('\0') != std::string::npos) return RegistryTypeName(type) + " cannot hold a NUL character";
  if (!text::IsWellFormedUtf8(s)) return RegistryTypeName(type) + " needs UTF-8 text";
  *out = EncodeString(text::FromUtf8(s));
  return std::nullopt;
}

std::optional<std::string> EncodeMulti(const json& v, std::vector<BYTE>* out) {
  if (!v.is_array()) return "REG_MULTI_SZ needs an array of strings";
  std::vector<std::u16string> texts;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto& e = v[i];
    if (!e.is_string()) return "REG_MULTI_SZ needs an array of strings; element " + std::to_string(i) + " is not one";
    const auto& s = e.get_ref<const std::string&>();
    if (s.empty()) return "REG_MULTI_SZ cannot hold an empty string (element " + std::to_string(i) + ")";
    if (s.find('\0') != std::string::npos)
      return "REG_MULTI_SZ cannot hold a NUL character (element " + std::to_string(i) + ")";
    if (!text::IsWellFormedUtf8(s)) return "REG_MULTI_SZ needs UTF-8 text (element " + std::to_string(i) + ")";
    texts.push_back(text::FromUtf8(s));
  }
  *out = EncodeMultiString(texts);
  return std::nullopt;
}

std::optional<std::uint64_t> NonNegativeInteger(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

void AppendLittleEndian(std::uint64_t value, int bytes, std::vector<BYTE>* out) {
  out->clear();
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<BYTE>(value >> (8 * i)));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> EncodeBinary(const json& v, std::vector<BYTE>* out) {
  constexpr char kNeed[] = "REG_BINARY needs a string of hex digits such as \"0a1b2c\"";
  if (!v.is_string()) return kNeed;
  const auto& s = v.get_ref<const std::string&>();
  std::vector<BYTE> bytes;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    // Spaces may separate bytes but never split one.
    if (i + 1 >= s.size() || HexDigit(s[i]) < 0 || HexDigit(s[i + 1]) < 0) return kNeed;
    bytes.push_back(static_cast<BYTE>(HexDigit(s[i]) * 16 + HexDigit(s[i + 1])));
    i += 2;
  }
  *out = std::move(bytes);
  return std::nullopt;
}

std::string Hex(const std::vector<BYTE>& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (BYTE b : data) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::u16string Utf16(const std::vector<BYTE>& data, std::size_t from, std::size_t to) {
  std::u16string out;
  for (std::size_t i = from; i + 1 < to; i += 2)
    out += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  return out;
}

// Text up to its terminator; a value stored without one is shown whole.
std::optional<ordered_json> DecodeText(const std::vector<BYTE>& data) {
  if (data.size() % 2) return std::nullopt;
  std::u16string s = Utf16(data, 0, data.size());
  if (auto nul = s.find(u'\0'); nul != std::u16string::npos) s.resize(nul);
  return text::ToUtf8(s);
}

std::optional<ordered_json> DecodeMulti(const std::vector<BYTE>& data) {
  if (data.size() % 2) return std::nullopt;
  std::u16string all = Utf16(data, 0, data.size());
  ordered_json list = ordered_json::array();
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find(u'\0', start);
    if (end == std::u16string::npos) end = all.size();
    if (end == start) break;  // the empty string that ends the list
    list.push_back(text::ToUtf8(all.substr(start, end - start)));
    start = end + 1;
  }
  return list;
}

std::optional<ordered_json> DecodeInteger(const std::vector<BYTE>& data, std::size_t size) {
  if (data.size() != size) return std::nullopt;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v |= static_cast<std::uint64_t>(data[i]) << (8 * i);
  return v;
}

std::optional<std::uint64_t> ParseInteger(std::string_view word) {
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    word.remove_prefix(2);
    base = 16;
  }
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v, base);
  if (ec != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return v;
}

}  // namespace

InputError::InputError(std::vector<std::string> problems)
    : std::runtime_error(JoinLines(problems)), problems_(std::move(problems)) {}
InputError::~InputError() = default;

std::optional<DWORD> RegistryTypeFromName(std::string_view name) {
  for (const auto& t : kTypes)
    if (t.accepted && t.name == name) return t.type;
  return std::nullopt;
}

std::string RegistryTypeName(DWORD type) {
  for (const auto& t : kTypes)
    if (t.type == type) return std::string(t.name);
  return std::to_string(type);
}

RegistryValue ValueFromArguments(std::string_view typeName, const std::vector<std::string>& words) {
  // Checked before anything echoes a word back.
  for (std::size_t i = 0; i < words.size(); ++i)
    if (!text::IsWellFormedUtf8(words[i]))
      throw InputError({"VALUE" + (words.size() > 1 ? " (word " + std::to_string(i + 1) + ")" : std::string()) +
                        " is not UTF-8 text; nothing was stored"});
  auto type = RegistryTypeFromName(typeName);
  if (!type)
    throw InputError({"unknown type '" + std::string(typeName) +
                      "'; use REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD or REG_BINARY"});
  json value;
  if (*type == 7) {
    value = words;
  } else {
    if (words.size() != 1)
      throw InputError({RegistryTypeName(*type) + " takes one value, not " + std::to_string(words.size())});
    if (*type == 4 || *type == 11) {
      auto n = ParseInteger(words[0]);
      if (!n) throw InputError({std::string(*type == 4 ? kDwordRange : kQwordRange) + ", not '" + words[0] + "'"});
      value = *n;
    } else {
      value = words[0];
    }
  }
  RegistryValue out{*type, {}};
  if (auto problem = detail::EncodeJsonValue(*type, value, &out.data))
    throw InputError({*problem + (words.size() == 1 ? ", not '" + words[0] + "'" : "")});
  return out;
}

std::string ValueToJson(const RegistryValue& value) { return detail::Dump(detail::DecodeValue(value)); }

namespace detail {

std::optional<std::string> EncodeJsonValue(DWORD type, const json& v, std::vector<BYTE>* out) {
  switch (type) {
    case 1:
    case 2:
      return EncodeText(type, v, out);
    case 7:
      return EncodeMulti(v, out);
    case 4: {
      auto n = NonNegativeInteger(v);
      if (!n || *n > 0xFFFFFFFFu) return kDwordRange;
      AppendLittleEndian(*n, 4, out);
      return std::nullopt;
    }
    case 11: {
      auto n = NonNegativeInteger(v);
      if (!n) return kQwordRange;
      AppendLittleEndian(*n, 8, out);
      return std::nullopt;
    }
    case 3:
      return EncodeBinary(v, out);
  }
  return "values of type " + RegistryTypeName(type) + " cannot be written";
}

ordered_json DecodeValue(const RegistryValue& value) {
  std::optional<ordered_json> decoded;
  switch (value.type) {
    case 1:
    case 2:
      decoded = DecodeText(value.data);
      break;
    case 7:
      decoded = DecodeMulti(value.data);
      break;
    case 4:
      decoded = DecodeInteger(value.data, 4);
      break;
    case 11:
      decoded = DecodeInteger(value.data, 8);
      break;
    case 3:
      decoded = Hex(value.data);
      break;
  }
  ordered_json out = {{"type", RegistryTypeName(value.type)}};
  if (decoded)
    out["value"] = std::move(*decoded);
  else
    out["hex"] = Hex(value.data);
  return out;
}

std::string Dump(const ordered_json& j) { return j.dump(2, ' ', false, json::error_handler_t::replace); }

}  // namespace detail

}  // namespace qv::machine
