// The fixed-capacity buffer in which every fragment of the job stream is assembled, and the two
// channels that carry a fragment into the core driver's output.
//
// A fragment is assembled by appending pieces. A piece that does not fit what is left is left
// out whole (the buffer remembers that it refused one), so a line or a PostScript procedure is
// never written half. Fixed texts are far below every capacity; only outside text (names) can
// reach it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/ddk/driver_objects.h"
#include "platform/ddk/oem_interfaces.h"

namespace qv::inject {

// `Size` is the size of the buffer as the job's texts are measured, terminator included: a
// Fragment<1000> holds at most 999 bytes of text.
template <size_t Size>
class Fragment {
  static_assert(Size > 1);

 public:
  static constexpr size_t kCapacity = Size - 1;

  // Appends the piece whole; false, nothing appended, when it does not fit.
  bool Append(std::string_view piece) {
    if (piece.size() > kCapacity - size_) {
      refused_ = true;
      return false;
    }
    std::memcpy(bytes_ + size_, piece.data(), piece.size());
    size_ += piece.size();
    bytes_[size_] = '\0';
    return true;
  }

  // Appends the printf-style text whole; false, nothing appended, when it does not fit or the
  // format fails.
  bool Format(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    const bool done = FormatV(format, args);
    va_end(args);
    return done;
  }

  bool FormatV(const char* format, va_list args) {
    const size_t room = kCapacity - size_;
    const int n = std::vsnprintf(bytes_ + size_, room + 1, format, args);
    if (n < 0 || static_cast<size_t>(n) > room) {
      bytes_[size_] = '\0';
      refused_ = true;
      return false;
    }
    size_ += static_cast<size_t>(n);
    return true;
  }

  // A point to come back to: pieces appended after it can be taken out again together, so
  // that a line assembled from several pieces goes in whole or not at all.
  size_t Mark() const { return size_; }
  void Rollback(size_t mark) {
    if (mark < size_) {
      size_ = mark;
      bytes_[size_] = '\0';
    }
  }

  void Clear() {
    size_ = 0;
    bytes_[0] = '\0';
    refused_ = false;
  }

  const char* data() const { return bytes_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {bytes_, size_}; }
  // Whether a piece was left out since the buffer was made or cleared.
  bool Refused() const { return refused_; }

 private:
  char bytes_[Size] = {};
  size_t size_ = 0;
  bool refused_ = false;
};

// One write of the bytes through the core driver's service interface (its DrvWriteSpoolBuf),
// with their length and no terminator. An empty text is written as a write of length 0.
// Nothing happens without an interface. The written count is not examined.
void WriteThroughHelper(IPrintOemDriverPS* helper, DEVOBJ* pdevobj, std::string_view bytes);
// The same through the device object's own services (pDrvProcs->DrvWriteSpoolBuf).
void WriteThroughDevice(DEVOBJ* pdevobj, std::string_view bytes);

template <size_t Size>
void WriteThroughHelper(IPrintOemDriverPS* helper, DEVOBJ* pdevobj, const Fragment<Size>& fragment) {
  WriteThroughHelper(helper, pdevobj, fragment.view());
}
template <size_t Size>
void WriteThroughDevice(DEVOBJ* pdevobj, const Fragment<Size>& fragment) {
  WriteThroughDevice(pdevobj, fragment.view());
}

}  // namespace qv::inject
