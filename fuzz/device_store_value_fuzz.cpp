// A device answer: the first byte is the value type, the second picks the key (DEVICE_ID or
// another), the rest is the value. Decoding never reads past the value and always leaves a
// well-formed node.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/bidi_settings_helper.h"

int FuzzStoreValue(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  qv::device::CTarvelBidiSettingsHelper helper;
  qv::device::RequestNode node;
  node.key.Assign(data[1] & 1 ? u"DEVICE_ID" : u"SERIAL_NUMBER");
  // The value in a block of its own size, so that a read past it is caught.
  std::vector<std::uint8_t> value(data + 2, data + size);
  const std::uint8_t none = 0;
  helper.StoreValue(value.empty() ? &none : value.data(), static_cast<DWORD>(value.size()), data[0], &node);
  if (node.valueType == qv::device::kValueText) {
    // A text is terminated within its length.
    const auto* text = reinterpret_cast<const char16_t*>(node.value.get());
    if (node.valueLength < 2 || text[node.valueLength / 2 - 1] != 0) std::abort();
  }
  if ((node.value == nullptr) != (node.valueType == qv::device::kValueNone)) std::abort();
  return 0;
}

#ifndef QV_FUZZ_SEEDS_AS_TESTS
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return FuzzStoreValue(data, size); }
#endif
