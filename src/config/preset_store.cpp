#include "config/preset_store.h"

#include <string>

#include "platform/win/errors.h"
#include "platform/kernel/file.h"
#include "platform/kernel/handles.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/text/utf.h"
#include "platform/text/wide.h"

namespace qv::config {
namespace {

constexpr std::u16string_view kPresetPrefix = u"Software\\Quenvalle\\";
constexpr std::size_t kWorkingUnits = 260;
constexpr DWORD kGuidBytes = 520;
constexpr DWORD kLocationBytes = 256;

// The printer's preset text, or empty.
std::u16string RestrictedUserGuid(const WCHAR* printerName) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, nullptr)) return {};
  WCHAR value[kGuidBytes / 2 + 1] = {};  // one more unit: a value without terminator stays terminated
  DWORD type = 0, needed = 0;
  DWORD result = GetPrinterDataExW(printer, u"QVPresetRoot", u"QVRestrictedUserGuid", &type,
                                   reinterpret_cast<BYTE*>(value), kGuidBytes, &needed);
  ClosePrinter(printer);
  return result == ERROR_SUCCESS ? std::u16string(value) : std::u16string();
}

HANDLE OpenForReading(const WCHAR* path) {
  return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

PresetStore::~PresetStore() {
  if (key) RegCloseKey(key);
}

bool BuildPresetKeyPath(PresetStore& store, const WCHAR* printerName) {
  WCHAR working[kWorkingUnits] = {};
  std::u16string guid = RestrictedUserGuid(printerName);
  if (!guid.empty()) {
    qv::text::CopyBounded(working, kWorkingUnits, kPresetPrefix);
    if (kPresetPrefix.size() + guid.size() + 2 <= kWorkingUnits) qv::text::AppendBounded(working, kWorkingUnits, guid);
  }
  bool fits = qv::text::AppendBounded(working, kPresetKeyPathUnits, u"\\") &&
              qv::text::AppendBounded(working, kPresetKeyPathUnits, u"BCM");
  return qv::text::CopyBounded(store.keyPath, kPresetKeyPathUnits, working) && fits;
}

bool ReadPresetPJL(PresetStore& store, const WCHAR* presetName, BYTE* buffer, DWORD* size) {
  if (!size) return false;
  if (!store.key) {
    WCHAR path[kPresetKeyPathUnits] = {};
    qv::text::CopyBounded(path, kPresetKeyPathUnits, store.keyPath);
    qv::text::AppendBounded(path, kPresetKeyPathUnits, u"\\");
    qv::text::AppendBounded(path, kPresetKeyPathUnits, presetName);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &store.key) != ERROR_SUCCESS) {
      store.key = nullptr;
      return false;
    }
  }
  WCHAR location[kLocationBytes / 2 + 1] = {};
  DWORD bytes = kLocationBytes;
  if (RegQueryValueExW(store.key, u"PJLLocation", nullptr, nullptr, reinterpret_cast<BYTE*>(location), &bytes) !=
      ERROR_SUCCESS)
    return false;
  HANDLE file = OpenForReading(location);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  if (*size == 0) {
    *size = GetFileSize(file, nullptr);
    ok = *size != INVALID_FILE_SIZE;
  } else if (buffer) {
    DWORD read = 0;
    ok = ReadFile(file, buffer, *size, &read, nullptr) && read == *size;
  }
  CloseHandle(file);
  return ok;
}

}  // namespace qv::config
