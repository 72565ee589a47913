#include "host/plugin_install.h"

#include <fstream>
#include <string_view>
#include <vector>

namespace qv::host {

namespace {
constexpr std::u16string_view kModulePath = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVKRM5.DLL";
}  // namespace

// A copy of the same size that is not older than the build is current: the module is 10 MB, and
// reading both to compare them would cost more than printing a long document.
void InstallPluginModule(qv::machine::Machine& machine, const std::filesystem::path& built) {
  namespace fs = std::filesystem;
  std::error_code error;
  const auto builtSize = fs::file_size(built, error);
  if (error || builtSize == 0) return;
  const auto builtTime = fs::last_write_time(built, error);
  if (error) return;
  if (const auto installed = machine.HostPath(kModulePath);
      installed && fs::is_regular_file(fs::symlink_status(*installed, error))) {
    const auto size = fs::file_size(*installed, error);
    if (!error && size == builtSize) {
      const auto time = fs::last_write_time(*installed, error);
      if (!error && time >= builtTime) return;
    }
  }
  std::ifstream in(built, std::ios::binary);
  std::vector<BYTE> bytes(static_cast<std::size_t>(builtSize));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in) machine.WriteFile(kModulePath, bytes);
}

}  // namespace qv::host
