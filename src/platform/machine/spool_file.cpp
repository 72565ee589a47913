#include "platform/machine/spool_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "platform/kernel/machine_path.h"
#include "platform/text/utf.h"

namespace qv::machine {
namespace {

// A write past the process's file-size limit (ulimit -f) raises SIGXFSZ, whose default action
// ends the process with the spool file cut mid-page and nobody told. Ignored, the write fails
// with EFBIG like any other short write, and the job fails visibly. A program that chose its
// own handling keeps it.
void ReportFileSizeLimitAsError() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigaction(SIGXFSZ, &ignore, nullptr);
    }
  });
}

}  // namespace

SpoolFile SpoolFile::Create(Machine& machine, std::u16string_view windowsPath) {
  ReportFileSizeLimitAsError();
  const std::string what = text::ToUtf8(windowsPath);
  auto path = kernel::ResolvePathIn(machine.DriveC(), windowsPath);
  if (!path || path->IsRoot() || path->device != kernel::DeviceName::kNone)
    throw MachineError("not a spool file path in the machine: " + what);
  bool created = false;
  kernel::UniqueFd fd(kernel::OpenOrCreateMachineFile(*path, O_WRONLY | O_APPEND, 0644, &created));
  if (!fd) throw MachineError("cannot make the spool file " + what + ": " + std::strerror(errno));
  // Locked before it is emptied: a file that a living process still holds is not ours.
  while (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    throw MachineError("the spool file " + what + " is held by another process");
  }
  if (!created && ftruncate(fd.Get(), 0) != 0)
    throw MachineError("cannot empty the spool file " + what + ": " + std::strerror(errno));
  return SpoolFile(std::move(fd));
}

SpoolFile::Appended SpoolFile::Append(std::span<const BYTE> bytes) {
  Appended done;
  if (!fd_) {
    done.error = EBADF;
    return done;
  }
  while (done.count < bytes.size()) {
    const ssize_t n = write(fd_.Get(), bytes.data() + done.count, bytes.size() - done.count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      done.error = errno;
      break;
    }
    if (n == 0) {
      done.error = ENOSPC;
      break;
    }
    done.count += static_cast<std::size_t>(n);
  }
  return done;
}

kernel::UniqueFd TakeAbandonedSpoolFile(Machine& machine, std::u16string_view windowsPath) {
  auto path = kernel::ResolvePathIn(machine.DriveC(), windowsPath);
  if (!path || path->IsRoot() || path->device != kernel::DeviceName::kNone) return {};
  kernel::UniqueFd fd(kernel::OpenMachineFile(*path, O_RDONLY | O_NOFOLLOW));
  if (!fd) return {};
  while (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return {};
  }
  return fd;
}

}  // namespace qv::machine
