// The block in which the spooler answers records: the fixed records side by side, then the
// texts and device modes they point to. The block is laid out first and copied into the
// caller's buffer only when it fits, so that a size query and the real call agree to the byte.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "platform/win/types.h"

namespace qv::spooler {

class RecordBlock {
 public:
  // Starts the next fixed record; the pointer members set below belong to it.
  template <class T>
  void Add(const T& record) {
    static_assert(sizeof(T) % alignof(void*) == 0, "variable data must start pointer-aligned");
    current_ = fixed_.size();
    const auto* p = reinterpret_cast<const BYTE*>(&record);
    fixed_.insert(fixed_.end(), p, p + sizeof(T));
    ++count_;
  }

  // Points a member of the current record at a copy of the text (with its terminator).
  template <class T, class F>
  void Text(F T::*member, std::u16string_view text) {
    Place(Offset(member), text.data(), text.size() * sizeof(WCHAR), alignof(WCHAR), sizeof(WCHAR));
  }
  // Points a member at a copy of the bytes (aligned for the record they hold).
  template <class T, class F>
  void Data(F T::*member, std::span<const BYTE> bytes) {
    Place(Offset(member), bytes.data(), bytes.size(), alignof(void*), 0);
  }

  std::size_t Count() const { return count_; }
  std::size_t Size() const { return fixed_.size() + data_.size(); }

  // Copies the block into buffer (at least Size() bytes) and points its members into it.
  void CopyTo(BYTE* buffer) const;

 private:
  template <class T, class F>
  static std::size_t Offset(F T::*member) {
    static_assert(sizeof(F) == sizeof(void*), "only pointer members point into the block");
    T probe{};
    return static_cast<std::size_t>(reinterpret_cast<const BYTE*>(&(probe.*member)) -
                                    reinterpret_cast<const BYTE*>(&probe));
  }
  void Place(std::size_t memberOffset, const void* bytes, std::size_t size, std::size_t align,
             std::size_t terminator);

  struct Fixup {
    std::size_t at;    // byte offset of the pointer in the fixed part
    std::size_t data;  // offset of its target in the variable part
  };
  std::vector<BYTE> fixed_;
  std::vector<BYTE> data_;
  std::vector<Fixup> fixups_;
  std::size_t current_ = 0;
  std::size_t count_ = 0;
};

// The second half of every sized query: answers the needed size, then copies the block when
// the buffer holds it. FALSE with ERROR_INSUFFICIENT_BUFFER when it does not, and
// ERROR_INVALID_USER_BUFFER for a null buffer with a non-zero size.
BOOL AnswerBlock(const RecordBlock& block, LPBYTE buffer, DWORD cbBuf, LPDWORD pcbNeeded,
                 LPDWORD pcReturned = nullptr);

// The same for one text answered as bytes (terminator included).
BOOL AnswerBytes(std::span<const BYTE> bytes, LPBYTE buffer, DWORD cbBuf, LPDWORD pcbNeeded);

}  // namespace qv::spooler
