#include "platform/kernel/confined_open.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace qv::kernel {

namespace {

// Linux allows 40 links in one resolution; the walk keeps the same limit.
constexpr int kMaxLinks = 40;

std::atomic<bool> g_walkForTesting{false};
// Cleared once the kernel answers ENOSYS; the walk is used from then on.
std::atomic<bool> g_haveOpenat2{true};

void SplitInto(std::string_view path, std::deque<std::string>& out, bool front) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (front) out.insert(out.begin(), parts.begin(), parts.end());
  else out.insert(out.end(), parts.begin(), parts.end());
}

// The target of the link open as an O_PATH descriptor; false with errno set.
bool ReadLinkOf(int linkFd, std::string& target) {
  char buffer[4096];
  ssize_t n = readlinkat(linkFd, "", buffer, sizeof buffer);
  if (n < 0) return false;
  if (static_cast<std::size_t>(n) >= sizeof buffer) {
    errno = ENAMETOOLONG;
    return false;
  }
  target.assign(buffer, static_cast<std::size_t>(n));
  return true;
}

int Fail(int error) {
  errno = error;
  return -1;
}

// RESOLVE_BENEATH by hand: one component at a time, never letting the kernel follow a link.
// ".." pops the folders this walk opened itself, so it can never climb above root.
int WalkBeneath(int root, std::string_view relative, int flags, mode_t mode) {
  std::vector<UniqueFd> folders;  // below root
  std::deque<std::string> todo;
  SplitInto(relative, todo, false);
  int links = 0;
  auto current = [&] { return folders.empty() ? root : folders.back().Get(); };
  // Follows the link open as linkFd: its target's components replace it.
  auto follow = [&](int linkFd) -> bool {
    std::string target;
    if (!ReadLinkOf(linkFd, target)) return false;
    int error = ++links > kMaxLinks ? ELOOP : (target.empty() || target.front() == '/') ? EXDEV : 0;
    if (error) {
      errno = error;
      return false;
    }
    SplitInto(target, todo, true);
    return true;
  };
  while (!todo.empty()) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (folders.empty()) return Fail(EXDEV);
      folders.pop_back();
      continue;
    }
    const bool last = todo.empty();
    // Look at the entry itself first: a link is followed here, never by the kernel.
    UniqueFd entry(openat(current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (entry && fstat(entry.Get(), &st) != 0) return -1;
    if (entry && S_ISLNK(st.st_mode) && !(last && (flags & O_NOFOLLOW))) {
      if (last && (flags & O_CREAT) && (flags & O_EXCL)) return Fail(EEXIST);
      if (!follow(entry.Get())) return -1;
      continue;
    }
    if (!last) {
      if (!entry) return -1;
      if (!S_ISDIR(st.st_mode)) return Fail(ENOTDIR);
      folders.push_back(std::move(entry));
      continue;
    }
    // The final open never follows: a link put here since the look above fails it (ELOOP, or
    // EEXIST with O_EXCL) instead of being followed.
    return openat(current(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  }
  return openat(current(), ".", flags | O_CLOEXEC, mode);
}

}  // namespace

int OpenBeneath(int root, std::string_view relative, int flags, mode_t mode) {
  if (relative.empty()) relative = ".";
  if (!g_walkForTesting.load(std::memory_order_relaxed) && g_haveOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // O_TMPFILE holds the bit of O_DIRECTORY: only all of it asks for a mode.
    how.mode = ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    std::string path(relative);
    for (int attempt = 0;; ++attempt) {
      long fd = syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      // EAGAIN: a rename elsewhere raced a ".." of the resolution; the kernel asks for a retry.
      if ((errno == EINTR || errno == EAGAIN) && attempt < 100) continue;
      if (errno != ENOSYS) return -1;
      g_haveOpenat2.store(false);
      break;
    }
  }
  return WalkBeneath(root, relative, flags, mode);
}

void UseBeneathWalkForTesting(bool walk) { g_walkForTesting.store(walk); }

}  // namespace qv::kernel
