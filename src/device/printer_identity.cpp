#include "device/printer_identity.h"

#include <new>

#include "device/bidi_cache.h"
#include "device/driver_environment.h"
#include "device/port_address.h"
#include "device/text_util.h"
#include "platform/kernel/system_info.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"

namespace qv::device {

namespace {

constexpr std::size_t kNameChars = 259;

std::u16string Cut(const WCHAR* text, std::size_t units) { return std::u16string(TextOf(text, units)); }

}  // namespace

DWORD ReadPrinterDataBlock(HANDLE printer, const WCHAR* name, Block& outBlock) {
  DWORD type = REG_SZ, needed = 0;
  DWORD rc = GetPrinterDataW(printer, name, &type, nullptr, 0, &needed);
  if (rc != ERROR_MORE_DATA) return rc == ERROR_SUCCESS ? ERROR_INVALID_DATA : rc;
  Block b;
  b.size = needed;
  // Two more zero bytes so that a text without its terminator still ends.
  b.data.reset(new (std::nothrow) BYTE[needed + 2]());
  if (!b.data) return ERROR_NOT_ENOUGH_MEMORY;
  rc = GetPrinterDataW(printer, name, &type, b.data.get(), needed, &needed);
  if (rc == ERROR_SUCCESS) outBlock = std::move(b);
  return rc;
}

std::optional<std::u16string> GetPrinterNameCopy(HANDLE printer) {
  Block info = QueryPrinterInfo(printer, 1);
  if (!info || !info.As<PRINTER_INFO_1W>()->pName) return std::nullopt;
  return Cut(info.As<PRINTER_INFO_1W>()->pName, kNameChars);
}

std::optional<std::u16string> GetPortName(HANDLE printer) {
  Block info = QueryPrinterInfo(printer, 5);
  const WCHAR* port = nullptr;
  if (info && !StartsWith(TextOf(info.As<PRINTER_INFO_5W>()->pPrinterName, kNameChars), u"\\")) {
    port = info.As<PRINTER_INFO_5W>()->pPortName;
  } else if ((info = QueryPrinterInfo(printer, 2))) {
    port = info.As<PRINTER_INFO_2W>()->pPortName;
  }
  if (!port) return std::nullopt;
  return Cut(port, kNameChars);
}

bool HasNoServerName(HANDLE printer) {
  Block info = QueryPrinterInfo(printer, 4);
  return !info || TextOf(info.As<PRINTER_INFO_4W>()->pServerName, 32767).empty();
}

std::optional<std::u16string> GetServerName(HANDLE printer) {
  Block info = QueryPrinterInfo(printer, 4);
  if (!info || !info.As<PRINTER_INFO_4W>()->pServerName) return std::nullopt;
  return Cut(info.As<PRINTER_INFO_4W>()->pServerName, 32767);
}

bool GetDriverInfo3(HANDLE printer, Block& outBlock) {
  outBlock = QueryDriverInfo(printer, 3);
  return static_cast<bool>(outBlock);
}

Block GetModelName(HANDLE printer) {
  auto port = GetPortName(printer);
  if (!port) return {};
  std::u16string key = *port;
  if (Contains(key, u"/.ipp")) {
    WCHAR address[kResolvedAddressChars] = {};
    if (ResolvePortAddress(key.c_str(), address, printer) && address[0])
      key = TextOf(address, kResolvedAddressChars - 1);
  }
  Block model;
  if (ReadPrinterDataBlock(printer, key.c_str(), model) == ERROR_SUCCESS) return model;
  BidiCache cache(printer);
  DWORD type = 0;
  if (cache.GetCachedValue(u"MODEL_NAME", model, &type)) return model;
  return {};
}

int GetPortTypeCode(HANDLE printer) {
  auto port = GetPortName(printer);
  return PortTypeCode(port ? port->c_str() : nullptr);
}

int PortTypeCode(const WCHAR* portName) {
  if (!portName) return 0;
  const std::u16string name = Upper(TextOf(portName, 256));
  if (Contains(name, u"LPT1:")) return 1;
  if (Contains(name, u"LPT2:")) return 2;
  if (Contains(name, u"LPT3:")) return 3;
  if (Contains(name, u"USB")) return 4;
  if (Contains(name, u"DOT4")) return 5;
  if (Contains(name, u"FILE:")) return 6;
  if (Contains(name, u":\\")) return 8;
  return 0;
}

int IsRemoteConnection(HANDLE printer) {
  return !HasNoServerName(printer) && !RegistryKeyExists(HKEY_LOCAL_MACHINE, u"Cluster") ? 1 : 0;
}

bool GetAppName(HANDLE printer, Block& outBlock) {
  HKEY key = OpenPresetUserKey(printer, false, nullptr);
  if (!key) return false;
  DWORD type = 0, size = 0;
  bool ok = false;
  if (RegQueryValueExW(key, u"AppName", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size) {
    Block b;
    b.size = size;
    b.data.reset(new (std::nothrow) BYTE[size]());
    if (b.data && RegQueryValueExW(key, u"AppName", nullptr, &type, b.data.get(), &size) == ERROR_SUCCESS) {
      outBlock = std::move(b);
      ok = true;
    }
  }
  RegCloseKey(key);
  return ok;
}

bool SetAppName(HANDLE printer, const BYTE* data, DWORD length) {
  HKEY key = OpenPresetUserKey(printer, true, nullptr);
  if (!key) return false;
  const bool ok = RegSetValueExW(key, u"AppName", 0, REG_BINARY, data, length) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

int IsEwsAddressUsable(HANDLE printer) {
  auto value = ReadPrinterDataText(printer, nullptr, u"QVEWSIPAddress", 260);
  if (!value) return 0;
  const std::size_t comma = value->find(u',');
  if (comma == std::u16string::npos) return 0;
  const std::u16string flag = value->substr(comma + 1, value->find(u',', comma + 1) - comma - 1);
  if (flag.empty()) return 0;
  if (flag == u"0") return 1;
  if (flag != u"1") return 0;
  if (!HasNoServerName(printer)) return 1;
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version)) return 0;
  constexpr DWORD kWindows9x = 1, kWindowsNt = 2;
  if (version.dwPlatformId == kWindows9x) return 0;
  if (version.dwPlatformId == kWindowsNt &&
      (version.dwMajorVersion < 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion < 1)))
    return 0;
  return 1;
}

bool IsEmfDespoolingEnabled(HANDLE printer) {
  auto value = ReadPrinterDataNumber(printer, u"EmfDespoolingSetting");
  return value && *value != 0;
}

}  // namespace qv::device
