#include "device/bidi_cache.h"

#include <new>
#include <optional>
#include <string>

#include "device/text_util.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"

namespace qv::device {

namespace {

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// A zero-filled block for a value of size bytes; texts get room for a terminator.
Block BlockFor(DWORD size, DWORD type) {
  Block b;
  b.size = size + (IsText(type) ? 2 : 0);
  b.data.reset(new (std::nothrow) BYTE[b.size]());
  if (!b.data) b.size = 0;
  return b;
}

// A printer-data value read size first (the size query must answer ERROR_MORE_DATA).
template <class Read>
bool ReadSized(Read&& read, Block& out, DWORD* outType) {
  DWORD type = 0, needed = 0;
  if (read(&type, nullptr, 0, &needed) != ERROR_MORE_DATA || needed == 0) return false;
  Block b = BlockFor(needed, type);
  if (!b || read(&type, b.data.get(), needed, &needed) != ERROR_SUCCESS) return false;
  out = std::move(b);
  *outType = type;
  return true;
}

bool ReadKeyValue(HKEY root, const std::u16string& path, REGSAM access, const WCHAR* name, Block& out, DWORD* outType) {
  RegKey key;
  if (RegOpenKeyExW(root, path.c_str(), 0, access, key.Out()) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0) return false;
  Block b = BlockFor(size, type);
  if (!b || RegQueryValueExW(key.get(), name, nullptr, &type, b.data.get(), &size) != ERROR_SUCCESS) return false;
  out = std::move(b);
  *outType = type;
  return true;
}

}  // namespace

int BidiCache::GetCachedValue(const WCHAR* name, Block& outBlock, DWORD* outType) {
  DWORD ignored = 0;
  if (!outType) outType = &ignored;
  if (!printer_ || !name) return 0;
  if (ReadSized([&](DWORD* type, BYTE* data, DWORD size, DWORD* needed) {
        return GetPrinterDataExW(printer_, u"PrinterDriverData\\BidiCache", name, type, data, size, needed);
      }, outBlock, outType))
    return 1;

  auto preset = ReadPrinterDataText(printer_, u"QVPresetRoot", u"QVRestrictedUserGuid", 520);
  if (!preset) return 0;
  std::u16string keyPath = u"Software\\Quenvalle\\" + *preset + u"\\QVBIDIInfo";
  keyPath.resize(std::min<std::size_t>(keyPath.size(), 259));
  if (ReadKeyValue(HKEY_CURRENT_USER, keyPath, KEY_ALL_ACCESS, name, outBlock, outType)) return 1;
  if (ReadSized([&](DWORD* type, BYTE* data, DWORD size, DWORD* needed) {
        return GetPrinterDataW(printer_, name, type, data, size, needed);
      }, outBlock, outType))
    return 1;
  if (ReadKeyValue(HKEY_USERS, u".DEFAULT\\" + keyPath, KEY_READ, name, outBlock, outType)) return 1;
  return 0;
}

}  // namespace qv::device
