// Windows paths of a machine resolved for the kernel's file functions and the machine's own
// file setup (internal to the platform layer). Relative paths start at the process's current
// directory.
//
// Every file of a machine is reached through the functions below, which open beneath a
// descriptor of its drive_c folder (kernel/confined_open.h). A path's host name is kept for
// messages and module names only; nothing is opened by it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/kernel/confined_open.h"
#include "platform/kernel/paths.h"
#include "platform/win/types.h"

namespace qv::kernel {

struct MachinePath {
  std::filesystem::path driveC;
  std::shared_ptr<const UniqueFd> root;  // drive_c
  std::filesystem::path host;            // drive_c / relative: a name, never opened
  std::string relative;                  // below drive_c; "" for C:\ (the root)
  std::u16string windows;                // normalised, "C:\A\B"
  DeviceName device = DeviceName::kNone;

  int Root() const { return root->Get(); }
  bool IsRoot() const { return relative.empty(); }
};

// The resolved path of the current machine, or nullopt with the last error set (the refusal of
// kernel/paths.h, or ERROR_PATH_NOT_FOUND without a machine or path).
std::optional<MachinePath> ResolveMachinePath(LPCWSTR path);
std::optional<MachinePath> ResolveMachinePath(std::u16string_view path);
// The same in the machine whose drive_c folder is given, relative paths starting at C:\.
std::optional<MachinePath> ResolvePathIn(const std::filesystem::path& driveC, std::u16string_view path);

// Opens what the path names (open(2) flags and mode): the null device for NUL, EACCES for the
// other device names, EXDEV or ELOOP for a way out of the machine. -1 with errno on failure.
int OpenMachineFile(const MachinePath& path, int flags, mode_t mode = 0644);
// Opens the file for writing, making it when missing, without a second lookup that could be
// led elsewhere: O_CREAT | O_EXCL first, else the file that is there (beneath the machine),
// else O_CREAT once more, which may only make the target of a link inside the machine.
// *created tells whether this call made it.
int OpenOrCreateMachineFile(const MachinePath& path, int flags, mode_t mode, bool* created);
// The folder holding the path's last component, for the calls that take a folder and a name
// (unlinkat, mkdirat, renameat): they never follow a link at that name. -1 with errno.
int OpenParentFolder(const MachinePath& path);
std::string LastComponent(const MachinePath& path);
// The status of what the path names, a final link followed beneath the machine (follow) or
// not. False with errno set.
bool StatMachinePath(const MachinePath& path, struct stat* st, bool follow);
// The real host path of an open file of the machine (the name dlopen needs), when it lies
// inside drive_c.
std::optional<std::filesystem::path> RealPathInMachine(const MachinePath& path, int fd);

// The error for a path that does not exist: ERROR_FILE_NOT_FOUND when its folder exists,
// ERROR_PATH_NOT_FOUND otherwise.
DWORD MissingPathError(const MachinePath& path);
// The last error for an errno of a file system call (a way out of the machine is
// ERROR_ACCESS_DENIED).
DWORD ErrorFromErrno(int error);

}  // namespace qv::kernel
