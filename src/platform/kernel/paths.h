// Windows paths of the emulated machine mapped onto its drive_c folder.
//
// Only absolute paths on drive C: ("C:\..." or "C:/...", also behind the "\\?\" prefix) and
// paths relative to the process's current directory are accepted. "." and ".." are resolved
// by their text and may not climb above C:\. Every component is looked up without regard to
// case; components that do not exist keep the caller's spelling (so that a new file gets the
// name it was created with). Anything else (another drive, a UNC path, a device name, a path
// that would leave the machine) is refused: it never reaches the host file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win/types.h"

namespace qv::kernel {

// Why a path was refused: ERROR_PATH_NOT_FOUND for another drive or UNC path,
// ERROR_INVALID_NAME for empty paths or names with characters Windows forbids,
// ERROR_ACCESS_DENIED for a path that climbs out of the machine.
struct PathResult {
  std::optional<std::filesystem::path> host;
  DWORD error = 0;
};

// Normalises a Windows path to "C:\A\B" form (backslashes, no "." or "..", no trailing
// backslash except for the root) relative to currentDir when it is not absolute.
QV_PLATFORM_API std::optional<std::u16string> NormalizeWindowsPath(std::u16string_view path,
                                                                   std::u16string_view currentDir, DWORD* error);
// Maps a Windows path onto driveC (the machine's drive_c folder).
QV_PLATFORM_API PathResult MapWindowsPath(const std::filesystem::path& driveC, std::u16string_view path,
                                          std::u16string_view currentDir = u"C:\\");
// The Windows path of a host path inside driveC, or nullopt.
QV_PLATFORM_API std::optional<std::u16string> WindowsPathOf(const std::filesystem::path& driveC,
                                                            const std::filesystem::path& host);

}  // namespace qv::kernel
