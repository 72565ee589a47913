#include "config/usage_values.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "config/block.h"
#include "config/components.h"
#include "device/bidi_settings_helper.h"
#include "device/printer_identity.h"
#include "platform/win/errors.h"
#include "platform/kernel/module.h"
#include "platform/spooler/spooler.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"
#include "platform/text/wide.h"

namespace qv::config {
namespace {

constexpr DWORD kSerialBlockBytes = 512;

// A printer-data text of at most maxBytes, terminated; empty when it cannot be read.
std::u16string PrinterText(HANDLE printer, const WCHAR* key, const WCHAR* name, DWORD maxBytes) {
  std::u16string value(maxBytes / 2 + 1, u'\0');
  DWORD type = 0, needed = 0;
  auto* data = reinterpret_cast<BYTE*>(value.data());
  DWORD result = key ? GetPrinterDataExW(printer, key, name, &type, data, maxBytes, &needed)
                     : GetPrinterDataW(printer, name, &type, data, maxBytes, &needed);
  if (result != ERROR_SUCCESS) return {};
  value.resize(qv::text::Length(value.c_str()));
  return value;
}

std::u16string PortOf(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 5, nullptr, 0, &needed);
  if (needed == 0) return {};
  BYTE* block = AllocateBlock(needed);
  if (!block) return {};
  std::u16string port;
  if (GetPrinterW(printer, 5, block, needed, &needed))
    port = qv::text::View(reinterpret_cast<PRINTER_INFO_5W*>(block)->pPortName).substr(0, 255);
  FreeBlock(block);
  return port;
}

std::string Narrow(const std::u16string& text) {
  char buffer[256] = {};
  if (WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, buffer, sizeof buffer - 1, nullptr, nullptr) <= 0) return {};
  return buffer;
}

}  // namespace

CTarvelString GetUsageAppName(const OEMDevMode& devMode) {
  try {
    // The record's text is read only within its field.
    constexpr std::size_t kUnits = sizeof(OEMDevMode::appPath) / sizeof(WCHAR);
    std::u16string_view field(devMode.appPath, kUnits);
    std::u16string path(field.substr(0, field.find(u'\0')));
    return CTarvelString(path.c_str());
  } catch (...) {
    return CTarvelString();
  }
}

CTarvelString GetUsageModel(HANDLE printer) {
  if (!printer) return CTarvelString();
  try {
    std::u16string model = PrinterText(printer, nullptr, u"Model", 260);
    if (model.empty()) model = PrinterText(printer, u"DsSpooler", u"driverName", 260);
    return CTarvelString(model.c_str());
  } catch (...) {
    return CTarvelString();
  }
}

CTarvelString ReadSerialFromComponent(HANDLE printer, const WCHAR* fileName, const WCHAR* exportName) {
  try {
    WCHAR* directory = nullptr;
    if (!GetComponentPath(printer, &directory, nullptr)) return CTarvelString();
    std::u16string path = directory;
    FreeBlock(directory);
    if (path.empty() || path.back() != u'\\') path += u'\\';
    path += qv::text::View(fileName);
    std::u16string port = PortOf(printer);

    CTarvelString serial;
    HMODULE component = LoadLibraryW(path.c_str());
    if (!component) return serial;
    std::string exportNarrow = Narrow(std::u16string(qv::text::View(exportName).substr(0, 255)));
    auto read = qv::kernel::ProcAs<ReadSerialProc>(GetProcAddress(component, exportNarrow.c_str()));
    if (read) {
      DWORD usable = static_cast<DWORD>(qv::device::IsEwsAddressUsable(printer));
      if (usable) {
        std::u16string address = PrinterText(printer, nullptr, u"QVEWSIPAddress", 256);
        if (!address.empty()) port = address.substr(0, address.find(u','));
      }
      BYTE* block = AllocateBlock(kSerialBlockBytes);
      if (block) {
        if (read(port.c_str(), 0, usable, &block, kSerialBlockBytes)) {
          // The component's text is taken only as far as the block holds it.
          WCHAR text[kSerialBlockBytes / 2 + 1] = {};
          std::copy_n(reinterpret_cast<const WCHAR*>(block), kSerialBlockBytes / 2, text);
          serial = CTarvelString(text);
        }
        FreeBlock(block);
      }
    }
    FreeLibrary(component);
    return serial;
  } catch (...) {
    return CTarvelString();
  }
}

CTarvelString GetUsageSerialNumber(HANDLE printer, const WCHAR* deviceSerial) {
  try {
    std::u16string_view named = qv::text::View(deviceSerial);
    if (!named.empty()) {
      std::size_t underscore = named.find(u'_');
      if (underscore == std::u16string_view::npos) return CTarvelString();
      std::u16string file(named.substr(0, std::min<std::size_t>(underscore, 255)));
      std::u16string entry(named.substr(underscore + 1, 255));
      return ReadSerialFromComponent(printer, file.c_str(), entry.c_str());
    }
    return CTarvelString(qv::device::QueryDeviceSerialNumber(printer).c_str());
  } catch (...) {
    return CTarvelString();
  }
}

}  // namespace qv::config
