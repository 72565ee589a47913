#include "fixture_modules.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace qv::testing {

void InstallModule(qv::machine::Machine& machine, const char* builtPath, std::u16string_view windowsPath) {
  std::ifstream in(builtPath, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("missing test module ") + builtPath);
  std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  machine.WriteFile(windowsPath, bytes);
}

std::string FixtureText(std::string_view name) {
  std::ifstream in(std::string(QV_CONFIG_FIXTURE_DIR) + "/" + std::string(name), std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + std::string(name));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace qv::testing
