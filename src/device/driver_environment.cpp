#include "device/driver_environment.h"

#include <string>

#include "device/printer_port.h"
#include "device/spooler_query.h"
#include "device/text_util.h"
#include "platform/kernel/module.h"
#include "platform/spooler/spooler.h"

namespace qv::device {

namespace {

constexpr std::u16string_view kMakerKey = u"Software\\Quenvalle";
constexpr std::size_t kMaxPresetPathChars = 520;

}  // namespace

bool IsSpoolerProcess() {
  WCHAR path[520] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, 520);
  const std::u16string image = Lower(TextOf(path, std::min<DWORD>(length, 520)));
  return Contains(image, u"printisolationhost.exe") || Contains(image, u"spoolsv.exe");
}

HKEY OpenPresetUserKey(HANDLE printer, bool create, DWORD* disposition) {
  DWORD ignored = 0;
  if (!disposition) disposition = &ignored;
  *disposition = 0;
  if (!printer) return nullptr;
  auto preset = ReadPrinterDataText(printer, u"QVPresetRoot", u"QVRestrictedUserGuid", 520);
  if (!preset) return nullptr;
  std::u16string path(kMakerKey);
  if (path.size() + 1 + preset->size() + 2 <= kMaxPresetPathChars) path += u"\\" + *preset;

  HKEY key = nullptr;
  if (!create || IsSpoolerProcess()) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return nullptr;
    *disposition = REG_OPENED_EXISTING_KEY;
    return key;
  }
  DWORD options = REG_OPTION_NON_VOLATILE;
  if (IsClientSidePort(printer)) {
    // A volatile key cannot be made below a missing parent: the maker's key is made first.
    HKEY maker = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, std::u16string(kMakerKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &maker, nullptr) == ERROR_SUCCESS)
      RegCloseKey(maker);
    options = REG_OPTION_VOLATILE;
  }
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, options, KEY_READ | KEY_WRITE, nullptr, &key,
                      disposition) != ERROR_SUCCESS) {
    *disposition = 0;
    return nullptr;
  }
  return key;
}

bool IsClientSidePort(HANDLE printer) {
  if (!printer) return false;
  PrinterPort port(printer);
  return port.ParsePortName(false) && (port.Type() == kPortClient || port.Type() == kPortSession);
}

bool IsHalcyonPrinter(HANDLE printer) {
  auto value = ReadPrinterDataNumber(printer, u"HalcyonPrinter");
  return value && *value != 0;
}

DWORD DeletePrinterDataValue(HANDLE printer, const WCHAR* name) {
  if (!name) return ERROR_INVALID_DATA;
  BYTE probe[32];
  DWORD type = 0, needed = 0;
  const DWORD rc = GetPrinterDataW(printer, name, &type, probe, sizeof probe, &needed);
  if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return rc;
  return DeletePrinterDataW(printer, name);
}

}  // namespace qv::device
