// Registry values as the machine's JSON tools write them: a type name ("REG_DWORD") and a value
// whose JSON kind follows the type.
//
//   REG_SZ, REG_EXPAND_SZ   a string (no NUL character inside)
//   REG_MULTI_SZ            an array of non-empty strings (an empty one would end the list early)
//   REG_DWORD               an integer from 0 to 4294967295
//   REG_QWORD               an integer from 0 to 18446744073709551615
//   REG_BINARY              a string of hex digits, two per byte; spaces between bytes are allowed
//
// Stored values that do not have the form of their type (a REG_DWORD of 3 bytes, a string of an
// odd number of bytes) and values of other types are shown as {"type": ..., "hex": "..."}, so
// that nothing the plug-in stored is hidden or misread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/machine.h"

namespace qv::machine {

// Input that the machine's JSON tools refuse: a bad definition, an unknown printer or type, a bad
// or missing value. Each problem names its place ("printerData[3].value: REG_DWORD needs an
// integer"); what() joins them with newlines.
class QV_PLATFORM_API InputError : public std::runtime_error {
 public:
  explicit InputError(std::vector<std::string> problems);
  ~InputError() override;
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  std::vector<std::string> problems_;
};

// The types a definition or a command may name; nullopt for any other text.
QV_PLATFORM_API std::optional<DWORD> RegistryTypeFromName(std::string_view name);
// "REG_SZ" ... for the known types (also REG_NONE, REG_DWORD_BIG_ENDIAN, REG_LINK), else the number.
QV_PLATFORM_API std::string RegistryTypeName(DWORD type);

// A value from command-line words: one word for every type but REG_MULTI_SZ, whose words are its
// strings. Integers are decimal or 0x-prefixed hex. Throws InputError.
QV_PLATFORM_API RegistryValue ValueFromArguments(std::string_view typeName, const std::vector<std::string>& words);
// {"type": "REG_DWORD", "value": 1} (or the "hex" form above) as JSON text.
QV_PLATFORM_API std::string ValueToJson(const RegistryValue& value);

// Inside the platform library.
namespace detail {
// Encodes a JSON value for a type; on refusal returns the problem ("REG_DWORD needs an integer
// from 0 to 4294967295") for the caller to prefix with the field's path.
std::optional<std::string> EncodeJsonValue(DWORD type, const nlohmann::json& value, std::vector<BYTE>* out);
// {"type": ..., "value": ...} or {"type": ..., "hex": ...}.
nlohmann::ordered_json DecodeValue(const RegistryValue& value);
// Dumps JSON for people and tests (fields in the order given): two-space indent, UTF-8, ill-formed text replaced.
std::string Dump(const nlohmann::ordered_json& j);
}  // namespace detail

}  // namespace qv::machine
