// The XML configuration as outside bytes: any file is loaded or refused, then both queries run.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include <unistd.h>

#include "config/block.h"
#include "config/xml_config.h"
#include "platform/machine/current.h"
#include "platform/machine/machine.h"

namespace {

constexpr const char16_t* kPath = u"C:\\helper.xml";

qv::machine::Machine& FuzzMachine() {
  static std::shared_ptr<qv::machine::Machine> machine = [] {
    auto root = std::filesystem::temp_directory_path() / ("qv-config-xml-fuzz-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    auto m = qv::machine::Machine::Create(root);
    qv::machine::UseMachine(m);
    return m;
  }();
  return *machine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzMachine().WriteFile(kPath, std::span<const BYTE>(data, size));
  qv::config::CQVXmlParserCommon parser(kPath);
  WCHAR* margins = nullptr;
  if (parser.QueryMargins(u"8.50x11.00", &margins)) qv::config::FreeBlock(margins);
  std::u16string model = u"QV Printer 4500";
  qv::config::XmlItem** items = nullptr;
  int count = 0;
  if (parser.QueryItems(u"ManualDuplex", model.data(), &items, &count)) qv::config::FreeXmlItems(items, count);
  return 0;
}
