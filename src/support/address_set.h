// The set of addresses the memory tracker has handed out and not yet taken back, so that a
// release can be checked before the header in front of an address is read.
//
// It takes its table from the C runtime heap (never from the global operators it serves), and
// it has no destructor: releases that come after the tracker's tear-down still consult it.
// Not thread-safe; the tracker holds its lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::support {

class AddressSet {
 public:
  // false when the table could not grow.
  bool Insert(std::uintptr_t address);
  bool Erase(std::uintptr_t address);
  bool Contains(std::uintptr_t address) const;
  std::size_t Size() const { return count_; }
  // Forgets every address and returns the table (the tracker never does; a set made for a
  // while does).
  void Clear();

 private:
  std::size_t SlotOf(std::uintptr_t address) const;
  bool Grow();

  std::uintptr_t* slots_ = nullptr;
  std::size_t capacity_ = 0;  // a power of two, or 0
  std::size_t count_ = 0;
  std::size_t used_ = 0;  // live entries and tombstones
};

}  // namespace qv::support
