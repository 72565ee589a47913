#include "host/spill_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/leftovers.h"
#include "host/print_job.h"

namespace qv::host {

// O_TMPFILE where the file system has it, else a named file removed at once.
qv::kernel::UniqueFd UnnamedTemporaryFile() {
  const std::string folder = TemporaryFolder().string();
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string path = folder + "/qvprint-" + std::to_string(::getpid()) + "-XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(path.c_str());
  }
  if (fd < 0) throw JobError(1, "cannot make a temporary file in " + folder + ": " + std::strerror(errno));
  return qv::kernel::UniqueFd(fd);
}

void SpillBuffer::Append(std::string_view bytes) {
  if (!file_ && memory_.size() + bytes.size() <= memoryBytes_) {
    memory_.append(bytes);
    size_ += bytes.size();
    return;
  }
  if (!file_) file_ = UnnamedTemporaryFile();
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::pwrite(file_.Get(), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(size_ - memory_.size() + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw JobError(1, std::string("cannot hold the document's end in a temporary file: ") +
                            std::strerror(n < 0 ? errno : ENOSPC));
    }
    done += static_cast<size_t>(n);
  }
  size_ += bytes.size();
}

bool SpillBuffer::CopyOut(std::uint64_t from, std::uint64_t to, const DscSink& write) const {
  to = std::min(to, size_);
  if (from >= to) return true;
  if (from < memory_.size()) {
    const auto end = std::min<std::uint64_t>(to, memory_.size());
    write(std::string_view(memory_).substr(static_cast<size_t>(from), static_cast<size_t>(end - from)));
    from = end;
  }
  std::vector<char> block;
  while (from < to) {
    block.resize(static_cast<size_t>(std::min<std::uint64_t>(to - from, 256 * 1024)));
    const ssize_t n = ::pread(file_.Get(), block.data(), block.size(), static_cast<off_t>(from - memory_.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    write(std::string_view(block.data(), static_cast<size_t>(n)));
    from += static_cast<std::uint64_t>(n);
  }
  return true;
}

void SpillBuffer::Clear() {
  memory_.clear();
  file_ = qv::kernel::UniqueFd();
  size_ = 0;
}

}  // namespace qv::host
