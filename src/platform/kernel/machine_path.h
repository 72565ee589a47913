// Windows paths of the current machine resolved for the kernel's file functions (internal to
// the platform layer). Relative paths start at the process's current directory.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/machine/machine.h"
#include "platform/win/types.h"

namespace qv::kernel {

struct MachinePath {
  std::shared_ptr<machine::Machine> machine;
  std::filesystem::path host;
  std::u16string windows;  // normalised, "C:\A\B"
};

// The resolved path, or nullopt with the last error set (the refusal of kernel/paths.h, or
// ERROR_PATH_NOT_FOUND without a machine or path).
std::optional<MachinePath> ResolveMachinePath(LPCWSTR path);
std::optional<MachinePath> ResolveMachinePath(std::u16string_view path);
// The error for a path that does not exist: ERROR_FILE_NOT_FOUND when its folder exists,
// ERROR_PATH_NOT_FOUND otherwise.
DWORD MissingPathError(const std::filesystem::path& host);
// The last error for an errno of a file system call.
DWORD ErrorFromErrno(int error);

}  // namespace qv::kernel
