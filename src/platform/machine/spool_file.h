// A job's spool file as the process that spools the job holds it (internal to the platform
// layer): open for appending, with an exclusive lock (flock) for as long as it is open. The
// lock ends with its process however that ends, SIGKILL included, so a job that still says it
// is spooling while nobody holds its file was left by a process that is gone.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/kernel/confined_open.h"
#include "platform/machine/machine.h"

namespace qv::machine {

class SpoolFile {
 public:
  SpoolFile() = default;
  // Makes the file (empty) beneath the machine and locks it. A file of that name that another
  // process holds is never taken over. Throws MachineError.
  static SpoolFile Create(Machine& machine, std::u16string_view windowsPath);

  struct Appended {
    std::size_t count = 0;  // bytes that reached the file
    int error = 0;          // errno of the write that stopped short; 0 when all were written
  };
  // Appends as much of the bytes as the file takes: a full disk or the process's file-size
  // limit stops it part way, and the count says where.
  Appended Append(std::span<const BYTE> bytes);

  explicit operator bool() const { return static_cast<bool>(fd_); }

 private:
  explicit SpoolFile(kernel::UniqueFd fd) : fd_(std::move(fd)) {}
  kernel::UniqueFd fd_;
};

// A spool file that exists and that no living process holds, locked by the caller while the
// returned descriptor stays open (empty when the file is missing or held).
kernel::UniqueFd TakeAbandonedSpoolFile(Machine& machine, std::u16string_view windowsPath);

}  // namespace qv::machine
