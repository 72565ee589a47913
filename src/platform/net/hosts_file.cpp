#include "platform/net/hosts_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/kernel/machine_path.h"
#include "platform/net/host_resolver.h"

namespace qv::net {

namespace {

// A hosts file is small; a larger one is read up to this much.
constexpr std::size_t kMaxHostsBytes = 1 << 20;

bool SameAddress(const std::string& text, const std::uint8_t* address, std::size_t length) {
  std::uint8_t parsed[16];
  if (length == 4) return host::ParseIpv4(text.c_str(), parsed) && std::memcmp(parsed, address, 4) == 0;
  if (length == 16) return host::ParseIpv6(text.c_str(), parsed) && std::memcmp(parsed, address, 16) == 0;
  return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::optional<std::string> NameInHostsText(std::string_view text, const std::uint8_t* address, std::size_t length) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    line = line.substr(0, line.find('#'));
    std::string words[2];
    int count = 0;
    for (std::size_t i = 0; i < line.size() && count < 2;) {
      while (i < line.size() && IsBlank(line[i])) ++i;
      std::size_t start = i;
      while (i < line.size() && !IsBlank(line[i])) ++i;
      if (i > start) words[count++] = std::string(line.substr(start, i - start));
    }
    if (count == 2 && SameAddress(words[0], address, length)) return words[1];
  }
  return std::nullopt;
}

std::optional<std::string> NameInHostsFile(const std::uint8_t* address, std::size_t length) {
  auto path = kernel::ResolveMachinePath(kHostsFilePath);
  if (!path) return std::nullopt;
  int fd = kernel::OpenMachineFile(*path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (text.size() < kMaxHostsBytes) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return NameInHostsText(text, address, length);
}

}  // namespace qv::net
