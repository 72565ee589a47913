#include "platform/kernel/machine_path.h"

#include <errno.h>

#include "platform/kernel/paths.h"
#include "platform/kernel/process.h"
#include "platform/machine/current.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::kernel {

std::optional<MachinePath> ResolveMachinePath(LPCWSTR path) {
  if (!path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  return ResolveMachinePath(std::u16string_view(path));
}

std::optional<MachinePath> ResolveMachinePath(std::u16string_view path) {
  MachinePath out;
  out.machine = machine::CurrentMachine();
  if (!out.machine) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  std::u16string current = CurrentDirectory();
  DWORD error = 0;
  auto normal = NormalizeWindowsPath(path, current, &error);
  if (!normal) {
    SetLastError(error);
    return std::nullopt;
  }
  PathResult mapped = MapWindowsPath(out.machine->DriveC(), *normal);
  if (!mapped.host) {
    SetLastError(mapped.error);
    return std::nullopt;
  }
  out.host = std::move(*mapped.host);
  out.windows = std::move(*normal);
  return out;
}

DWORD MissingPathError(const std::filesystem::path& host) {
  std::error_code ec;
  return std::filesystem::is_directory(host.parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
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
