/*
 * Holds addresses in an open-addressed hash table with linear probing, in which an erased slot
 * keeps a marker until the table is rebuilt. Insert grows the table before more than half of its
 * slots are used, so an empty slot is always left to end a probe loop. Lookups and erasures start
 * at the same hashed slot and stop at the first empty one.
 */
#include "support/address_set.h"

#include <cstdlib>

namespace qv::support {

namespace {
// Addresses handed out are 16-byte aligned, so neither marker can be one.
constexpr std::uintptr_t kEmpty = 0;
constexpr std::uintptr_t kErased = 1;
}  // namespace

std::size_t AddressSet::SlotOf(std::uintptr_t address) const {
  // The mask works as a modulo only because capacity_ is a power of two; callers must rule out a
  // capacity of 0.
  return static_cast<std::size_t>(((address >> 4) * 0x9E3779B97F4A7C15ull) >> 17) & (capacity_ - 1);
}

bool AddressSet::Grow() {
  // With 1024 slots and 512 used, 300 live entries double the table (1200 > 1024), while 200 only
  // rebuild it at the same size, which sheds the tombstones.
  const std::size_t capacity = capacity_ == 0 ? 1024 : (count_ * 4 > capacity_ ? capacity_ * 2 : capacity_);
  auto* slots = static_cast<std::uintptr_t*>(std::calloc(capacity, sizeof(std::uintptr_t)));
  if (!slots) return false;
  std::uintptr_t* old = slots_;
  const std::size_t oldCapacity = capacity_;
  slots_ = slots;
  capacity_ = capacity;
  used_ = count_;
  for (std::size_t i = 0; i < oldCapacity; ++i) {
    if (old[i] == kEmpty || old[i] == kErased) continue;
    std::size_t slot = SlotOf(old[i]);
    while (slots_[slot] != kEmpty) slot = (slot + 1) & (capacity_ - 1);
    slots_[slot] = old[i];
  }
  std::free(old);
  return true;
}

bool AddressSet::Insert(std::uintptr_t address) {
  if (address == kEmpty || address == kErased) return false;
  if (Contains(address)) return true;
  if ((used_ + 1) * 2 > capacity_ && !Grow()) return false;
  std::size_t slot = SlotOf(address);
  while (slots_[slot] != kEmpty && slots_[slot] != kErased) slot = (slot + 1) & (capacity_ - 1);
  // A reused tombstone was already counted in used_.
  if (slots_[slot] == kEmpty) ++used_;
  slots_[slot] = address;
  ++count_;
  return true;
}

bool AddressSet::Erase(std::uintptr_t address) {
  if (capacity_ == 0 || address == kEmpty || address == kErased) return false;
  for (std::size_t slot = SlotOf(address); slots_[slot] != kEmpty; slot = (slot + 1) & (capacity_ - 1)) {
    if (slots_[slot] == address) {
      // Not kEmpty, or a probe for an address stored further along would stop here.
      slots_[slot] = kErased;
      --count_;
      return true;
    }
  }
  return false;
}

void AddressSet::Clear() {
  std::free(slots_);
  slots_ = nullptr;
  capacity_ = count_ = used_ = 0;
}

bool AddressSet::Contains(std::uintptr_t address) const {
  if (capacity_ == 0 || address == kEmpty || address == kErased) return false;
  for (std::size_t slot = SlotOf(address); slots_[slot] != kEmpty; slot = (slot + 1) & (capacity_ - 1)) {
    if (slots_[slot] == address) return true;
  }
  return false;
}

}  // namespace qv::support
