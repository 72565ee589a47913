#include "devmode_operations/upgrade_list.h"

#include <cstring>

#include "devmode/record_bytes.h"
#include "devmode/text_copy.h"

namespace qv::devmode {

std::u16string_view ParsedUpgradeList::Name(DWORD i) const {
  const WCHAR* name = names.data() + static_cast<std::size_t>(i) * width;
  return {name, BoundedLength(name, width)};
}

ParsedUpgradeList ParseUpgradeList(std::span<const BYTE> value, DWORD count, DWORD width) {
  ParsedUpgradeList list;
  list.width = width;
  const std::size_t size = value.size();
  if (count > size / kMinimumEntryBytes) count = static_cast<DWORD>(size / kMinimumEntryBytes);
  list.count = count;
  list.names.assign(static_cast<std::size_t>(count) * width, 0);
  list.numbers.assign(count, 0);
  std::size_t entry = 0;
  for (DWORD i = 0; i < count; ++i) {
    std::size_t zero = entry;
    while (zero + 1 < size && !(value[zero] == 0 && value[zero + 1] == 0)) ++zero;
    if (zero + 1 >= size) break;
    std::size_t nameBytes = zero - entry;
    if (nameBytes % 2 != 0) ++nameBytes;  // the zero pair began in the last character
    const std::size_t units = nameBytes / 2;
    const std::size_t numberAt = entry + nameBytes + 2 + 1;
    if (units >= width || numberAt + sizeof(DWORD) > size) break;
    std::memcpy(list.names.data() + static_cast<std::size_t>(i) * width, value.data() + entry, nameBytes);
    list.numbers[i] = static_cast<LONG>(ReadDword(value.data(), numberAt));
    list.parsed = i + 1;
    entry = numberAt + sizeof(DWORD);
  }
  return list;
}

bool BuildMultiSz(const WCHAR* names, DWORD count, DWORD width, std::unique_ptr<BYTE[]>* block, DWORD* size) {
  if (!block || !size || (count > 0 && !names) || width == 0) return false;
  std::size_t total = sizeof(WCHAR);
  for (DWORD i = 0; i < count; ++i) {
    const std::size_t length = BoundedLength(names + static_cast<std::size_t>(i) * width, width);
    if (length == width) return false;
    total += (length + 1) * sizeof(WCHAR);
  }
  if (total > 0xFFFFFFFFu) return false;
  std::unique_ptr<BYTE[]> out(new (std::nothrow) BYTE[total]());
  if (!out) return false;
  std::size_t at = 0;
  for (DWORD i = 0; i < count; ++i) {
    const WCHAR* name = names + static_cast<std::size_t>(i) * width;
    const std::size_t bytes = BoundedLength(name, width) * sizeof(WCHAR);
    std::memcpy(out.get() + at, name, bytes);
    at += bytes + sizeof(WCHAR);
  }
  *block = std::move(out);
  *size = static_cast<DWORD>(total);
  return true;
}

}  // namespace qv::devmode
