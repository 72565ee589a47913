#include "platform/kernel/machine_path.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "platform/kernel/process.h"
#include "platform/machine/current.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::kernel {

namespace {

std::optional<MachinePath> Resolve(const std::filesystem::path& driveC, std::u16string_view path,
                                   std::u16string_view currentDir) {
  DWORD error = 0;
  auto normal = NormalizeWindowsPath(path, currentDir, &error);
  if (!normal) {
    SetLastError(error);
    return std::nullopt;
  }
  auto root = std::make_shared<UniqueFd>(open(driveC.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!*root) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  PathResult mapped = MapNormalPath(root->Get(), driveC, *normal);
  if (!mapped.host) {
    SetLastError(mapped.error);
    return std::nullopt;
  }
  MachinePath out;
  out.driveC = driveC;
  out.root = std::move(root);
  out.host = std::move(*mapped.host);
  out.relative = std::move(mapped.relative);
  out.windows = std::move(*normal);
  out.device = mapped.device;
  return out;
}

std::string ParentOf(const std::string& relative) {
  std::size_t cut = relative.rfind('/');
  return cut == std::string::npos ? std::string() : relative.substr(0, cut);
}

}  // namespace

std::optional<MachinePath> ResolveMachinePath(LPCWSTR path) {
  if (!path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  return ResolveMachinePath(std::u16string_view(path));
}

std::optional<MachinePath> ResolveMachinePath(std::u16string_view path) {
  auto machine = machine::CurrentMachine();
  if (!machine) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  return Resolve(machine->DriveC(), path, CurrentDirectory());
}

std::optional<MachinePath> ResolvePathIn(const std::filesystem::path& driveC, std::u16string_view path) {
  return Resolve(driveC, path, u"C:\\");
}

int OpenMachineFile(const MachinePath& path, int flags, mode_t mode) {
  switch (path.device) {
    case DeviceName::kNul:
      if (flags & O_DIRECTORY) {
        errno = ENOTDIR;
        return -1;
      }
      return open("/dev/null", (flags & (O_ACCMODE | O_APPEND)) | O_CLOEXEC);
    case DeviceName::kOther: errno = EACCES; return -1;
    case DeviceName::kNone: break;
  }
  return OpenBeneath(path.Root(), path.relative, flags, mode);
}

int OpenOrCreateMachineFile(const MachinePath& path, int flags, mode_t mode, bool* created) {
  *created = false;
  flags &= ~(O_CREAT | O_EXCL);
  int fd = OpenMachineFile(path, flags | O_CREAT | O_EXCL, mode);
  if (fd >= 0) {
    *created = path.device == DeviceName::kNone;
    return fd;
  }
  if (errno != EEXIST) return -1;
  fd = OpenMachineFile(path, flags, mode);
  if (fd >= 0 || errno != ENOENT) return fd;
  // Something is there that does not lead to a file: a link inside the machine to a file not
  // yet made (one leading out fails EXDEV above), or a file removed since.
  fd = OpenMachineFile(path, flags | O_CREAT, mode);
  *created = fd >= 0;
  return fd;
}

int OpenParentFolder(const MachinePath& path) {
  if (path.device != DeviceName::kNone || path.IsRoot()) {
    errno = EACCES;
    return -1;
  }
  return OpenBeneath(path.Root(), ParentOf(path.relative), O_PATH | O_DIRECTORY);
}

std::string LastComponent(const MachinePath& path) {
  std::size_t cut = path.relative.rfind('/');
  return cut == std::string::npos ? path.relative : path.relative.substr(cut + 1);
}

bool StatMachinePath(const MachinePath& path, struct stat* st, bool follow) {
  if (path.device != DeviceName::kNone) {
    errno = path.device == DeviceName::kNul ? 0 : EACCES;
    return path.device == DeviceName::kNul && stat("/dev/null", st) == 0;
  }
  UniqueFd fd(OpenBeneath(path.Root(), path.relative, O_PATH | (follow ? 0 : O_NOFOLLOW)));
  return fd && fstat(fd.Get(), st) == 0;
}

std::optional<std::filesystem::path> RealPathInMachine(const MachinePath& path, int fd) {
  std::array<char, 4096> buffer{};
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  if (n <= 0) return std::nullopt;
  std::filesystem::path real(std::string(buffer.data(), static_cast<std::size_t>(n)));
  std::error_code ec;
  auto driveC = std::filesystem::canonical(path.driveC, ec);
  if (ec) return std::nullopt;
  auto rel = real.lexically_relative(driveC);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return real;
}

DWORD MissingPathError(const MachinePath& path) {
  if (path.IsRoot()) return ERROR_PATH_NOT_FOUND;
  UniqueFd folder(OpenBeneath(path.Root(), ParentOf(path.relative), O_PATH | O_DIRECTORY));
  return folder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EXDEV:
    case ELOOP: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_ACCESS_DENIED;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_WRITE_FAULT;
  }
}

}  // namespace qv::kernel
