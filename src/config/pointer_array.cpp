#include "config/pointer_array.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace qv::config {

PointerArray::~PointerArray() { delete[] data_; }

bool PointerArray::SetSize(int size) {
  if (size < 0) return false;
  if (size == 0) {
    delete[] data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return true;
  }
  if (!data_) {
    data_ = new (std::nothrow) void*[size]();
    if (!data_) return false;
    capacity_ = size;
  } else if (size <= capacity_) {
    if (size > size_) std::fill(data_ + size_, data_ + size, nullptr);
  } else {
    int step = growBy_ > 0 ? growBy_ : std::clamp(size_ / 8, 4, 1024);
    int capacity = std::max(size, capacity_ > INT32_MAX - step ? INT32_MAX : capacity_ + step);
    auto** grown = new (std::nothrow) void*[capacity]();
    if (!grown) return false;
    std::copy(data_, data_ + size_, grown);
    delete[] data_;
    data_ = grown;
    capacity_ = capacity;
  }
  size_ = size;
  return true;
}

}  // namespace qv::config
