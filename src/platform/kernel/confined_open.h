// Opening a relative path beneath a folder without ever leaving it (internal to the platform
// layer). Every file of the emulated machine is reached through OpenBeneath from a descriptor
// of its drive_c folder, so neither a symbolic link nor a folder swapped for one between two
// calls leads out of the machine.
//
// The kernel's openat2 does the resolution when it has it (RESOLVE_BENEATH and
// RESOLVE_NO_MAGICLINKS): a link is followed only while it stays below the folder; a link with
// an absolute target, a ".." above the folder and the /proc links that name open files all
// fail with EXDEV or ELOOP. Where openat2 is missing (ENOSYS) the same rules are kept by a walk
// that opens one component at a time with O_NOFOLLOW and follows links by reading them.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/win/types.h"

namespace qv::kernel {

// An owned file descriptor (-1 when empty).
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Opens relative (components separated by '/', "" or "." for the folder itself) beneath the
// folder open as root, with open(2) flags and mode. A final link is followed (beneath root)
// unless flags hold O_NOFOLLOW; O_CREAT | O_EXCL never follows one. Answers the descriptor
// (O_CLOEXEC is added), or -1 with errno set: EXDEV or ELOOP for a way out of root.
int OpenBeneath(int root, std::string_view relative, int flags, mode_t mode = 0);

// Tests run the walk where the kernel has openat2 too.
QV_PLATFORM_API void UseBeneathWalkForTesting(bool walk);

}  // namespace qv::kernel
