// Every field of a fixed-layout record by name, offset and kind: the map that the qvdevmode tool
// reads and writes records by. The table of OEMDevMode covers all 14000 bytes, reserved fields
// included, so a record can be shown and packed again without losing a byte.
#pragma once

#include <span>
#include <string_view>
#include <type_traits>

#include "devmode/oem_devmode.h"
#include "platform/win/types.h"

namespace qv::devmode {

enum class FieldKind {
  U32, I32, U16, I16, F32,
  Text,        // UTF-16, `units` per text
  NarrowText,  // UTF-8, `units` bytes
  TextArray,   // `count` UTF-16 texts of `units` each
  U32Array, I32Array,
  Bytes,       // opaque bytes
  PageRules,   // `count` PageRule entries
};

struct FieldInfo {
  std::string_view name;
  DWORD offset = 0;
  DWORD size = 0;  // bytes
  FieldKind kind = FieldKind::U32;
  DWORD count = 1;
  DWORD units = 0;
  bool terminated = true;  // texts: a terminator must fit in the field
};

template <typename T>
constexpr FieldInfo DescribeField(std::string_view name, std::size_t offset) {
  FieldInfo f{name, static_cast<DWORD>(offset), sizeof(T)};
  using E = std::remove_all_extents_t<T>;
  if constexpr (std::is_same_v<T, DWORD>) f.kind = FieldKind::U32;
  else if constexpr (std::is_same_v<T, LONG>) f.kind = FieldKind::I32;
  else if constexpr (std::is_same_v<T, WORD>) f.kind = FieldKind::U16;
  else if constexpr (std::is_same_v<T, SHORT>) f.kind = FieldKind::I16;
  else if constexpr (std::is_same_v<T, FLOAT>) f.kind = FieldKind::F32;
  else if constexpr (std::rank_v<T> == 2 && std::is_same_v<E, WCHAR>) {
    f.kind = FieldKind::TextArray;
    f.count = std::extent_v<T, 0>;
    f.units = std::extent_v<T, 1>;
  } else if constexpr (std::rank_v<T> == 1) {
    f.count = std::extent_v<T>;
    if constexpr (std::is_same_v<E, WCHAR>) f.kind = FieldKind::Text, f.units = f.count, f.count = 1;
    else if constexpr (std::is_same_v<E, char>) f.kind = FieldKind::NarrowText, f.units = f.count, f.count = 1;
    else if constexpr (std::is_same_v<E, BYTE>) f.kind = FieldKind::Bytes, f.count = 1;
    else if constexpr (std::is_same_v<E, DWORD>) f.kind = FieldKind::U32Array;
    else if constexpr (std::is_same_v<E, LONG>) f.kind = FieldKind::I32Array;
    else if constexpr (std::is_same_v<E, PageRule>) f.kind = FieldKind::PageRules;
    else static_assert(sizeof(E) == 0, "no field kind for this array");
  } else {
    static_assert(sizeof(T) == 0, "no field kind for this type");
  }
  return f;
}

// The fields of OEMDevMode in offset order.
std::span<const FieldInfo> OEMDevModeFields();
// The fields of one page-rules entry.
std::span<const FieldInfo> PageRuleFields();
// A field of a table by name (exact, with case), or null.
const FieldInfo* FindField(std::span<const FieldInfo> fields, std::string_view name);

}  // namespace qv::devmode
