// A growable array of pointers (the job-accounting group lists keep their entries in one).
// Elements between the old size and a new larger size are always null.
#pragma once

#include "platform/win/types.h"

namespace qv::config {

class PointerArray {
 public:
  // growBy 0: the step is chosen from the size (size / 8, between 4 and 1024).
  explicit PointerArray(int growBy = 0) : growBy_(growBy) {}
  PointerArray(const PointerArray&) = delete;
  PointerArray& operator=(const PointerArray&) = delete;
  // Frees the array (not what its elements point to).
  ~PointerArray();

  // 0 frees the array. A larger size than the capacity grows it by at least one step. False,
  // with nothing changed, for a negative size or when the array cannot grow.
  bool SetSize(int size);

  int Size() const { return size_; }
  int Capacity() const { return capacity_; }
  void** Data() { return data_; }
  void*& operator[](int i) { return data_[i]; }

 private:
  void** data_ = nullptr;
  int size_ = 0;
  int capacity_ = 0;
  int growBy_ = 0;
};

}  // namespace qv::config
