#include "device/print_driver.h"

#include <vector>

#include "device/driver_directory.h"
#include "device/port_address.h"
#include "device/text_util.h"
#include "platform/kernel/module.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"

namespace qv::device {

namespace {

constexpr std::u16string_view kDefaultEnvironment = u"Windows x64";
constexpr std::size_t kMaxKeyChars = 519;

}  // namespace

PrintDriver::PrintDriver(HANDLE printer) : printer_(printer) { ReadDriverRecord(); }

PrintDriver::PrintDriver(const WCHAR* printerName) {
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (printerName && OpenPrinterW(printerName, &printer_, &defaults)) {
    ownsPrinter_ = 1;
  } else {
    printer_ = nullptr;
  }
  ReadDriverRecord();
}

PrintDriver::~PrintDriver() {
  if (ownsPrinter_ && printer_) ClosePrinter(printer_);
}

void PrintDriver::ReadDriverRecord() {
  if (!printer_) return;
  driverInfo_ = qv::device::QueryDriverInfo(printer_, 3);
  if (!driverInfo_) return;
  ownsDriverInfo_ = true;
  const auto* record = driverInfo_.As<DRIVER_INFO_3W>();
  driverName_ = TextOf(record->pName, 32767);
  driverPath_ = TextOf(record->pDriverPath, 32767);
  environment_ = TextOf(record->pEnvironment, 32767);
  if (environment_.empty()) environment_ = kDefaultEnvironment;
}

bool PrintDriver::GetDriverName(std::u16string& out) {
  if (!driverInfo_) return false;
  out = driverName_;
  return true;
}

bool PrintDriver::GetDriverPath(std::u16string& out) {
  out = driverPath_;
  return !out.empty();
}

bool PrintDriver::GetDriverDirectory(std::u16string& out) {
  if (!driverDirectory_.empty()) {
    out = driverDirectory_;
    return true;
  }
  return ComputeDriverDirectory(out, nullptr);
}

bool PrintDriver::GetDriverKey(std::u16string& out) {
  if (!driverKey_.empty()) {
    out = driverKey_;
    return true;
  }
  return ComputeDriverKey(out, nullptr);
}

bool PrintDriver::GetDriverDirectoryForModule(HMODULE module, std::u16string& out) {
  if (!driverDirectory_.empty()) {
    out = driverDirectory_;
    return true;
  }
  std::u16string path;
  return GetModulePath(module, path) && ComputeDriverDirectory(out, &path);
}

bool PrintDriver::GetDriverKeyForModule(HMODULE module, std::u16string& out) {
  if (!driverKey_.empty()) {
    out = driverKey_;
    return true;
  }
  std::u16string path;
  return GetModulePath(module, path) && ComputeDriverKey(out, &path);
}

Block PrintDriver::QueryDriverInfo(DWORD level) { return qv::device::QueryDriverInfo(printer_, level); }

std::vector<std::u16string> PrintDriver::GetDependentFileList() {
  std::vector<std::u16string> files;
  if (!driverInfo_) return files;
  const WCHAR* entry = driverInfo_.As<DRIVER_INFO_3W>()->pDependentFiles;
  if (!entry) return files;
  // The list lies inside the record's block: never read past it.
  const WCHAR* end = reinterpret_cast<const WCHAR*>(driverInfo_.data.get() + driverInfo_.size);
  while (entry < end && *entry) {
    std::u16string_view file = TextOf(entry, static_cast<std::size_t>(end - entry));
    files.emplace_back(file);
    entry += file.size() + 1;
  }
  return files;
}

bool PrintDriver::FindDependentFile(const std::u16string& name, std::u16string& out) {
  const std::u16string wanted = Lower(name);
  for (const auto& file : GetDependentFileList()) {
    const std::size_t slash = file.rfind(u'\\');
    const std::u16string fileName = Lower(slash == std::u16string::npos ? file : file.substr(slash + 1));
    if (wanted.empty() || Contains(fileName, wanted)) {
      out = file;
      return true;
    }
  }
  return false;
}

bool PrintDriver::ComputeDriverDirectory(std::u16string& out, const std::u16string* path) {
  const std::u16string& from = path ? *path : driverPath_;
  if (from.empty()) return false;
  const std::size_t slash = from.rfind(u'\\');
  if (slash == std::u16string::npos) return false;
  driverDirectory_ = from.substr(0, slash + 1);
  out = driverDirectory_;
  return !out.empty();
}

bool PrintDriver::ComputeDriverKey(std::u16string& out, const std::u16string* path) {
  const std::u16string& from = path ? *path : driverPath_;
  // Without the driver's name the key would be the folder of every driver.
  if (from.empty() || driverName_.empty()) return false;
  const std::size_t slash = from.rfind(u'\\');
  if (slash == std::u16string::npos) return false;
  const std::u16string folder = from.substr(0, slash);
  std::u16string key, resource;
  if (!environment_.empty() && IsClusteredDriver(folder) && ClusterResourceFromPath(folder, resource)) {
    key = u"Cluster\\Resources\\" + resource + u"\\Parameters\\Environments\\" + environment_ +
          u"\\Drivers\\Version-3\\";
  } else {
    const std::u16string environment = environment_.empty() ? std::u16string(kDefaultEnvironment) : environment_;
    key = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\" + environment + u"\\Drivers\\Version-3\\";
  }
  key.resize(std::min(key.size(), kMaxKeyChars));
  driverKey_ = key + driverName_;
  out = driverKey_;
  return true;
}

bool PrintDriver::GetModulePath(HMODULE module, std::u16string& out) {
  std::vector<WCHAR> buffer(1024);
  DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length >= buffer.size()) {
    buffer.assign(length + 128, 0);
    length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  }
  out = TextOf(buffer.data(), std::min<std::size_t>(length, buffer.size()));
  return !out.empty();
}

bool PrintDriver::IsClusteredDriver(const std::u16string& directory) {
  if (IsClusterPrinter(printer_) || RegistryKeyExists(HKEY_LOCAL_MACHINE, u"Cluster")) return true;
  return !directory.empty() && IsOutsideLocalDriverDirectory(directory);
}

}  // namespace qv::device
