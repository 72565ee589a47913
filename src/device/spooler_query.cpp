#include "device/spooler_query.h"

#include <new>
#include <vector>

#include "device/text_util.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"

namespace qv::device {

namespace {

Block ZeroBlock(DWORD size) {
  Block b;
  b.data.reset(new (std::nothrow) BYTE[size ? size : 1]());
  b.size = b.data ? size : 0;
  return b;
}

}  // namespace

Block QueryPrinterInfo(HANDLE printer, DWORD level) {
  if (!printer) return {};
  DWORD needed = 0;
  GetPrinterW(printer, level, nullptr, 0, &needed);
  if (needed == 0) return {};
  Block b = ZeroBlock(needed);
  if (!b || !GetPrinterW(printer, level, b.data.get(), b.size, &needed)) return {};
  return b;
}

Block QueryDriverInfo(HANDLE printer, DWORD level) {
  if (!printer) return {};
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, level, nullptr, 0, &needed);
  if (needed == 0) return {};
  Block b = ZeroBlock(needed);
  if (!b || !GetPrinterDriverW(printer, nullptr, level, b.data.get(), b.size, &needed)) return {};
  return b;
}

std::optional<std::u16string> ReadPrinterDataText(HANDLE printer, const WCHAR* key, const WCHAR* name,
                                                  DWORD maxBytes) {
  if (!printer || !name) return std::nullopt;
  std::vector<BYTE> buffer(maxBytes);
  DWORD type = 0, needed = 0;
  const DWORD rc = key ? GetPrinterDataExW(printer, key, name, &type, buffer.data(), maxBytes, &needed)
                       : GetPrinterDataW(printer, name, &type, buffer.data(), maxBytes, &needed);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  return TextFromBytes(buffer.data(), std::min(needed, maxBytes));
}

std::optional<DWORD> ReadPrinterDataNumber(HANDLE printer, const WCHAR* name) {
  if (!printer) return std::nullopt;
  DWORD value = 0, type = 0, needed = 0;
  if (GetPrinterDataW(printer, name, &type, reinterpret_cast<BYTE*>(&value), sizeof value, &needed) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

std::optional<std::u16string> ReadRegistryText(HKEY root, const WCHAR* subKey, const WCHAR* name, DWORD maxBytes) {
  RegKey key;
  if (RegOpenKeyExW(root, subKey, 0, KEY_READ, key.Out()) != ERROR_SUCCESS) return std::nullopt;
  std::vector<BYTE> buffer(maxBytes);
  DWORD size = maxBytes, type = 0;
  if (RegQueryValueExW(key.get(), name, nullptr, &type, buffer.data(), &size) != ERROR_SUCCESS) return std::nullopt;
  return TextFromBytes(buffer.data(), std::min(size, maxBytes));
}

bool RegistryKeyExists(HKEY root, const WCHAR* subKey) {
  RegKey key;
  return RegOpenKeyExW(root, subKey, 0, KEY_READ, key.Out()) == ERROR_SUCCESS;
}

PrinterHandle::PrinterHandle(const WCHAR* name, DWORD access) {
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
  if (!OpenPrinterW(name, &handle_, &defaults)) handle_ = nullptr;
}

PrinterHandle::~PrinterHandle() {
  if (handle_) ClosePrinter(handle_);
}

void RegKey::Close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

}  // namespace qv::device
