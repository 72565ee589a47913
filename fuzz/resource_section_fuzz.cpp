#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/kernel/resource_section.h"
#include "platform/kernel/version_info.h"

namespace {

constexpr WORD kStringType = 6;
constexpr WORD kVersionType = 16;

// Reads an entry's data the way LoadStringW and VerQueryValueW do, so that data said to lie
// inside the section is really read (AddressSanitizer sees any byte outside it).
unsigned ReadEntry(const qv::kernel::ResourceImage& image, const qv::kernel::ResourceEntry& entry) {
  std::span<const BYTE> data(image.DataOf(entry), entry.size);
  unsigned sum = 0;
  for (BYTE b : data) sum += b;
  if (entry.type == kStringType) {
    for (UINT i = 0; i < 16; ++i) {
      DWORD error = 0;
      if (auto text = qv::kernel::StringInBlock(data, i, &error))
        for (char16_t c : *text) sum += c;
    }
  } else if (entry.type == kVersionType) {
    auto block = qv::kernel::VersionBlockOf(data);
    if (!block.empty()) {
      // GetFileVersionInfoW hands out a copy; the queries read only that copy.
      std::vector<std::uint32_t> copy((block.size() + 3) / 4);
      std::memcpy(copy.data(), block.data(), block.size());
      for (const char16_t* key : {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904B0\\FileDescription"}) {
        LPVOID value = nullptr;
        UINT length = 0;
        if (VerQueryValueW(copy.data(), key, &value, &length) && value && length)
          sum += *static_cast<const BYTE*>(value);
      }
    }
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<BYTE> section(data, data + size);
  if (size >= 4 && std::memcmp(data, "\x7f" "ELF", 4) == 0) {
    DWORD error = 0;
    section = qv::kernel::ElfSectionOfBytes(std::span<const BYTE>(data, size), qv::kernel::kResourceSectionName, &error);
    if (error) return 0;
  }
  auto parsed = qv::kernel::ParseResourceSection(std::move(section));
  if (!parsed.image) return 0;
  volatile unsigned sink = 0;
  for (const auto& entry : parsed.image->entries) sink = sink + ReadEntry(*parsed.image, entry);
  return 0;
}
