// Bounded copies of the record's texts. Every copy fills the whole target field: the text, its
// terminator, then zeros, so a record never keeps stale units after a shorter text.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/win/types.h"

namespace qv::devmode {

// Units of source before its terminator, looking at no more than capacity units.
template <typename Char>
std::size_t BoundedLength(const Char* source, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && source[n] != 0) ++n;
  return n;
}

// Writes text into a field of capacity units, cut to capacity - 1 units, terminated.
template <typename Char>
void PutText(Char* field, std::size_t capacity, std::basic_string_view<Char> text) {
  const std::size_t n = text.size() < capacity ? text.size() : capacity - 1;
  std::memcpy(field, text.data(), n * sizeof(Char));
  std::memset(field + n, 0, (capacity - n) * sizeof(Char));
}

// Copies a text of a source field of sourceCapacity units (which need not be aligned) into a
// target field of targetCapacity units, keeping at most sourceCapacity - 1 units and never more
// than the target holds with its terminator. Returns false when the text had to be cut: the
// source held no terminator within the units kept.
template <typename Char>
bool CopyText(Char* target, std::size_t targetCapacity, const BYTE* source, std::size_t sourceCapacity) {
  std::size_t keep = sourceCapacity - 1;
  if (keep > targetCapacity - 1) keep = targetCapacity - 1;
  std::size_t n = 0;
  bool terminated = false;
  for (; n <= keep; ++n) {
    Char c;
    std::memcpy(&c, source + n * sizeof(Char), sizeof c);
    if (c == 0) {
      terminated = true;
      break;
    }
    if (n == keep) break;
    std::memcpy(target + n, &c, sizeof c);
  }
  std::memset(target + n, 0, (targetCapacity - n) * sizeof(Char));
  return terminated;
}

}  // namespace qv::devmode
