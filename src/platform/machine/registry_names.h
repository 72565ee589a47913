// The lengths the registry allows for names: a key name (each part of a key path between
// backslashes) holds at most 255 characters, a value name at most 16,383. Longer names are
// refused wherever a key or value is made (ERROR_INVALID_PARAMETER in the registry and spooler
// functions, an input or machine error in the setup API and the tools), never stored.
#pragma once

#include <cstddef>
#include <string_view>

namespace qv::machine {

inline constexpr std::size_t kMaxKeyNameChars = 255;
inline constexpr std::size_t kMaxValueNameChars = 16383;

// Whether every part of a key path fits (empty parts are skipped, as key paths are split).
inline bool KeyPathNamesFit(std::u16string_view path) {
  std::size_t run = 0;
  for (char16_t c : path) {
    run = c == u'\\' ? 0 : run + 1;
    if (run > kMaxKeyNameChars) return false;
  }
  return true;
}

inline bool ValueNameFits(std::u16string_view name) { return name.size() <= kMaxValueNameChars; }

}  // namespace qv::machine
