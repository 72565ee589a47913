#include "preview_fixture.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

namespace qv::preview::testing {

void InstallFixture(qv::machine::Machine& machine, const std::filesystem::path& hostFile,
                    std::u16string_view windowsPath, bool executable) {
  std::ifstream in(hostFile, std::ios::binary);
  std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  machine.WriteFile(windowsPath, bytes);
  if (executable) chmod(machine.HostPath(windowsPath)->c_str(), 0700);
}

std::optional<std::string> AwaitFile(const std::filesystem::path& path) {
  for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!std::filesystem::exists(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace qv::preview::testing
