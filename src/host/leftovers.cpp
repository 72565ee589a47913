#include "host/leftovers.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qv::host {

namespace fs = std::filesystem;

fs::path TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != 0 ? fs::path(folder) : fs::path("/tmp");
}

std::string TemporaryPrefix(std::string_view prefix) {
  return std::string(prefix) + std::to_string(getpid()) + "-";
}

bool ProcessIsGone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

int SweepTemporaries(const fs::path& folder, std::string_view prefix) {
  std::error_code error;
  int removed = 0;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const size_t digits = rest.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos || digits > 9 || rest[digits] != '-') continue;
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0 || st.st_uid != geteuid()) continue;
    if (!ProcessIsGone(static_cast<pid_t>(std::stol(std::string(rest.substr(0, digits)))))) continue;
    std::error_code removing;
    if (fs::remove_all(it->path(), removing) > 0 && !removing) ++removed;
  }
  return removed;
}

}  // namespace qv::host
