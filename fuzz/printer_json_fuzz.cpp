#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/machine/printer_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    qv::machine::ParsePrinterDefinition(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const qv::machine::InputError&) {
  }
  return 0;
}
