#include "host/driver_files.h"

#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

namespace qv::host {
namespace {

struct DriverFile {
  std::u16string_view machinePath;
  const char* built;
  bool renew;  // false: a file the machine already has is its own and stays
};

constexpr DriverFile kDriverFiles[] = {
    {u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVKRM5.DLL", QV_PLUGIN_MODULE, true},
    {u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\PSCRIPT5.DLL", QV_CORE_IDENTITY_MODULE, true},
    // The manual-duplex dialog component: the sample driver does not list it among its files,
    // so the plug-in finds it by the system's library search.
    {u"C:\\Windows\\System32\\QVCEV130.DLL", QV_DIALOG_COMPONENT, false},
};

// A copy of the same size that is not older than the build is current: the plug-in module is
// 10 MB, and reading both to compare them would cost more than printing a long document.
bool IsCurrent(qv::machine::Machine& machine, const DriverFile& file, std::uintmax_t builtSize,
               std::filesystem::file_time_type builtTime) {
  namespace fs = std::filesystem;
  std::error_code error;
  const auto installed = machine.HostPath(file.machinePath);
  if (!installed || !fs::is_regular_file(fs::symlink_status(*installed, error))) return false;
  if (!file.renew) return true;
  const auto size = fs::file_size(*installed, error);
  if (error || size != builtSize) return false;
  const auto time = fs::last_write_time(*installed, error);
  return !error && time >= builtTime;
}

}  // namespace

void InstallDriverFiles(qv::machine::Machine& machine, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  for (const DriverFile& file : kDriverFiles) {
    // A copy that an install stopped half way left beside the file (10 MB for the module).
    machine.RemoveReplaceLeftovers(file.machinePath);
    std::error_code error;
    const fs::path built = folder.empty() ? fs::path(file.built) : folder / fs::path(file.built).filename();
    const auto builtSize = fs::file_size(built, error);
    if (error || builtSize == 0) continue;
    const auto builtTime = fs::last_write_time(built, error);
    if (error || IsCurrent(machine, file, builtSize, builtTime)) continue;
    std::ifstream in(built, std::ios::binary);
    std::vector<BYTE> bytes(static_cast<std::size_t>(builtSize));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Renamed into place: a job running now keeps the module it has loaded.
    if (in) machine.ReplaceFile(file.machinePath, bytes);
  }
}

}  // namespace qv::host
