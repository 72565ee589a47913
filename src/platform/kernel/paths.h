// Windows paths of the emulated machine mapped onto its drive_c folder.
//
// Only absolute paths on drive C: ("C:\..." or "C:/...", also behind the "\\?\" or "\\.\"
// prefix) and paths relative to the process's current directory are accepted. "." and ".." are
// resolved by their text and may not climb above C:\. Every component is looked up without
// regard to case, beneath drive_c (kernel/confined_open.h); components that do not exist keep
// the caller's spelling (so that a new file gets the name it was created with). Anything else
// (another drive, a UNC path also as "\\?\UNC\...", "\\?\GLOBALROOT\...", a link that
// leads out of the machine) is refused: it never reaches the host file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win/types.h"

namespace qv::kernel {

// The reserved device names stand for a device in every folder, in any case and with any
// extension ("nul.txt"): NUL discards what is written and reads as empty, the others (CON,
// PRN, AUX, COM1-COM9, LPT1-LPT9) are refused. A file of such a name is never made.
enum class DeviceName { kNone, kNul, kOther };
QV_PLATFORM_API DeviceName DeviceNameOf(std::u16string_view component);

// Why a path was refused: ERROR_PATH_NOT_FOUND for another drive or a "\\?\" path that names
// no drive, ERROR_BAD_NETPATH for a UNC path, ERROR_INVALID_NAME for names with characters
// Windows forbids, ERROR_ACCESS_DENIED for a path that climbs or links out of the machine.
struct PathResult {
  std::optional<std::filesystem::path> host;  // driveC / relative, for names; opened only beneath
  std::string relative;                       // below driveC, '/' between components, "" for the root
  DeviceName device = DeviceName::kNone;      // of the last component
  DWORD error = 0;
};

// Normalises a Windows path to "C:\A\B" form (backslashes, no "." or "..", no trailing
// backslash except for the root) relative to currentDir when it is not absolute.
QV_PLATFORM_API std::optional<std::u16string> NormalizeWindowsPath(std::u16string_view path,
                                                                   std::u16string_view currentDir, DWORD* error);
// Maps a Windows path onto driveC (the machine's drive_c folder), looking it up beneath it.
QV_PLATFORM_API PathResult MapWindowsPath(const std::filesystem::path& driveC, std::u16string_view path,
                                          std::u16string_view currentDir = u"C:\\");
// The same beneath root, a descriptor of driveC, for a path already normalised.
PathResult MapNormalPath(int root, const std::filesystem::path& driveC, std::u16string_view normal);
// The Windows path of a host path inside driveC, or nullopt.
QV_PLATFORM_API std::optional<std::u16string> WindowsPathOf(const std::filesystem::path& driveC,
                                                            const std::filesystem::path& host);

}  // namespace qv::kernel
