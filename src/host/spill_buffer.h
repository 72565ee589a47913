// Bytes held for a while in the order they came: in memory up to a limit, then in an unnamed
// temporary file (gone with the process however it ends), so that holding them never costs
// more memory than the limit, whatever a document holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/dsc_reader.h"
#include "platform/kernel/confined_open.h"

namespace qv::host {

// An unnamed file in the temporary folder, read and written (JobError when none can be made).
qv::kernel::UniqueFd UnnamedTemporaryFile();

class SpillBuffer {
 public:
  explicit SpillBuffer(size_t memoryBytes = 1024 * 1024) : memoryBytes_(memoryBytes) {}
  // Throws JobError when the temporary file cannot be made or written (a full disk).
  void Append(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  // Hands bytes [from, to) to `write` in blocks; false when they cannot be read back.
  bool CopyOut(std::uint64_t from, std::uint64_t to, const DscSink& write) const;
  void Clear();

 private:
  size_t memoryBytes_;
  std::string memory_;
  qv::kernel::UniqueFd file_;  // the bytes beyond memory_
  std::uint64_t size_ = 0;
};

}  // namespace qv::host
