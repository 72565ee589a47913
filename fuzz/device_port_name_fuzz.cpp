// Any UTF-16 text (little-endian pairs of the input) as a port name: classification reads
// only the name and never fails otherwise.
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/printer_port.h"

// The port name that the input stands for (also what the seed tests classify).
std::u16string FuzzPortNameText(const std::uint8_t* data, std::size_t size) {
  std::u16string name;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    name += c;
  }
  // A leading backslash would make the name a printer's; the classification is what is fuzzed.
  if (!name.empty() && name[0] == u'\\' && (name.size() < 2 || name[1] != u'\\')) name[0] = u'/';
  return name;
}

int FuzzPortName(const std::uint8_t* data, std::size_t size) {
  const std::u16string name = FuzzPortNameText(data, size);
  qv::device::PrinterPort port(name.c_str());
  port.ParsePortName(false);
  port.IsClientPort();
  port.IsSessionPort();
  port.ParseIppPort();
  std::u16string machine;
  port.GetSessionClientMachine(machine);
  return 0;
}

#ifndef QV_FUZZ_SEEDS_AS_TESTS
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return FuzzPortName(data, size); }
#endif
