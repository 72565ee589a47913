// Reads and writes at the byte offsets the layout documents, independent of the struct, so that
// tests check the stored bytes and not the compiler's idea of the fields.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "devmode/oem_devmode.h"

namespace qv::testing {

template <typename T>
T ReadAt(const void* record, std::size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const BYTE*>(record) + offset, sizeof v);
  return v;
}

template <typename T>
void WriteAt(void* record, std::size_t offset, T value) {
  std::memcpy(static_cast<BYTE*>(record) + offset, &value, sizeof value);
}

// UTF-16LE bytes of a text, without terminator.
inline std::string Utf16Bytes(std::u16string_view text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

inline std::string_view BytesOf(const void* record, std::size_t offset, std::size_t size) {
  return std::string_view(static_cast<const char*>(record) + offset, size);
}

}  // namespace qv::testing
