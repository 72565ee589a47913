#include "platform/spooler/record_block.h"

#include <limits>

#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::spooler {

void RecordBlock::Place(std::size_t memberOffset, const void* bytes, std::size_t size, std::size_t align,
                        std::size_t terminator) {
  // The fixed part is a multiple of the pointer size, so an offset aligned within the variable
  // part stays aligned in the caller's block.
  data_.resize((data_.size() + align - 1) / align * align);
  fixups_.push_back({current_ + memberOffset, data_.size()});
  const auto* p = static_cast<const BYTE*>(bytes);
  data_.insert(data_.end(), p, p + size);
  data_.resize(data_.size() + terminator, 0);
}

void RecordBlock::CopyTo(BYTE* buffer) const {
  std::memcpy(buffer, fixed_.data(), fixed_.size());
  if (!data_.empty()) std::memcpy(buffer + fixed_.size(), data_.data(), data_.size());
  for (const Fixup& f : fixups_) {
    // memcpy: the caller's buffer need not be aligned for a pointer store.
    BYTE* target = buffer + fixed_.size() + f.data;
    std::memcpy(buffer + f.at, &target, sizeof target);
  }
}

namespace {

// Common checks of a sized answer of `size` bytes; true when the caller's buffer takes it.
bool Fits(std::size_t size, LPBYTE buffer, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (!pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!buffer && cbBuf != 0) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return false;
  }
  if (size > std::numeric_limits<DWORD>::max()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  *pcbNeeded = static_cast<DWORD>(size);
  if (size > cbBuf) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  return true;
}

}  // namespace

BOOL AnswerBlock(const RecordBlock& block, LPBYTE buffer, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (pcReturned) *pcReturned = 0;
  if (!Fits(block.Size(), buffer, cbBuf, pcbNeeded)) return FALSE;
  if (block.Size() > 0) block.CopyTo(buffer);
  if (pcReturned) *pcReturned = static_cast<DWORD>(block.Count());
  return TRUE;
}

BOOL AnswerBytes(std::span<const BYTE> bytes, LPBYTE buffer, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (!Fits(bytes.size(), buffer, cbBuf, pcbNeeded)) return FALSE;
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return TRUE;
}

}  // namespace qv::spooler
