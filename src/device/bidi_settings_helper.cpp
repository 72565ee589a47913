// The helper's state, its keys and request list, and the driver's bidi components.
#include "device/bidi_settings_helper.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "device/device_query_table.h"
#include "device/spooler_query.h"
#include "device/text_util.h"
#include "platform/ddk/spooler_records.h"
#include "platform/kernel/module.h"
#include "platform/win/errors.h"
#include "support/tarvel_exception.h"

namespace qv::device {

namespace {

constexpr std::size_t kMaxDependentFiles = 60;
constexpr const char16_t* kComponentFiles[] = {u"qvbproPS.dll", u"qvbpro.exe", u"qvbpro.dll", u"qvbmiapi.dll",
                                               u"Qvboidps.dll", u"Qvboid.exe", u"Qvboid.dll"};

using PFN_MiniInstaller = DWORD (*)(DWORD printer, DWORD reserved, DWORD flag);

// The handle as the mini installer takes it: its low 32 bits.
DWORD PrinterAs32(HANDLE printer) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(printer)); }

}  // namespace

CTarvelBidiSettingsHelper::CTarvelBidiSettingsHelper() = default;

CTarvelBidiSettingsHelper::~CTarvelBidiSettingsHelper() {
  // Nothing may leave a destructor: a mini installer without its stop entry is only freed.
  try {
    if (miniInstallerStarted_) StopMiniInstaller();
  } catch (...) {
  }
  FreeRequestList();
  Reset();
}

void CTarvelBidiSettingsHelper::Reset() {
  enabled_ = false;
  useMiniInstaller_ = true;
  printer_ = nullptr;
  miniInstallerModule_ = nullptr;
  printerName_.Assign(u"");
  keyCount_ = 0;
  keyLimit_ = 0;
  queried_ = false;
  miniInstallerStarted_ = false;
}

bool CTarvelBidiSettingsHelper::Initialize(HANDLE printer) {
  if (!printer) ThrowTarvelException(ERROR_INVALID_PARAMETER, "Initialize", __FILE__, __LINE__);
  keyLimit_ = static_cast<DWORD>(kDeviceQueryTable.size());
  SetPrinter(printer);
  if (!IsEnabled() || !AreBidiComponentsInstalled()) {
    SetEnabled(false);
    return false;
  }
  for (const auto& row : kDeviceQueryTable) AddKey(CTarvelString(row.key));
  return true;
}

bool CTarvelBidiSettingsHelper::IsEnabled() const { return enabled_; }
bool CTarvelBidiSettingsHelper::IsQueried() const { return queried_; }
HANDLE CTarvelBidiSettingsHelper::GetPrinter() const { return printer_; }
HMODULE CTarvelBidiSettingsHelper::GetMiniInstallerModule() const { return miniInstallerModule_; }
CTarvelString CTarvelBidiSettingsHelper::GetDriverDirectory() const { return driverDirectory_; }
const RequestNode* CTarvelBidiSettingsHelper::GetRequestList() const { return requestList_.get(); }

CTarvelString CTarvelBidiSettingsHelper::GetKey(DWORD index) const {
  return index < keyCount_ ? keys_[index] : CTarvelString();
}

void CTarvelBidiSettingsHelper::SetEnabled(bool flag) { enabled_ = flag; }
void CTarvelBidiSettingsHelper::SetQueried(bool flag) { queried_ = flag; }
void CTarvelBidiSettingsHelper::SetPrinter(HANDLE printer) { printer_ = printer; }
void CTarvelBidiSettingsHelper::SetMiniInstallerModule(HMODULE module) { miniInstallerModule_ = module; }
void CTarvelBidiSettingsHelper::SetDriverDirectory(const CTarvelString& directory) { driverDirectory_.Assign(directory); }

void CTarvelBidiSettingsHelper::SetRequestListHead(std::unique_ptr<RequestNode> node) {
  // The helper owns its list, so the one it held goes.
  FreeRequestList();
  requestList_ = std::move(node);
}

void CTarvelBidiSettingsHelper::AddKey(const CTarvelString& key) {
  if (key.WideText().empty()) {
    for (auto& slot : keys_) slot.Assign(u"");
    keyCount_ = 0;
    return;
  }
  // The slots are fixed; a key beyond them would write past the table.
  if (keyCount_ >= kKeySlots) ThrowTarvelException(ERROR_INVALID_DATA, "AddKey", __FILE__, __LINE__);
  keys_[keyCount_++].Assign(key);
}

void CTarvelBidiSettingsHelper::CopyRequestList(const RequestNode* list) {
  FreeRequestList();
  std::unique_ptr<RequestNode>* tail = &requestList_;
  for (const RequestNode* from = list; from; from = from->next.get()) {
    auto node = std::make_unique<RequestNode>();
    node->key.Assign(from->key);
    node->objectIdText = from->objectIdText;
    if (from->value) {
      node->value.reset(new BYTE[from->valueLength ? from->valueLength : 1]);
      std::memcpy(node->value.get(), from->value.get(), from->valueLength);
    }
    node->valueLength = from->valueLength;
    node->valueType = from->valueType;
    *tail = std::move(node);
    tail = &(*tail)->next;
  }
}

bool CTarvelBidiSettingsHelper::GetDependentFiles(std::vector<std::u16string>& names, DWORD* count) {
  names.clear();
  Block info = QueryDriverInfo(printer_, 3);
  if (info && info.As<DRIVER_INFO_3W>()->pDependentFiles) {
    const WCHAR* entry = info.As<DRIVER_INFO_3W>()->pDependentFiles;
    const WCHAR* end = reinterpret_cast<const WCHAR*>(info.data.get() + info.size);
    while (entry < end && *entry && names.size() < kMaxDependentFiles) {
      std::u16string_view file = TextOf(entry, static_cast<std::size_t>(end - entry));
      names.emplace_back(file);
      entry += file.size() + 1;
    }
  }
  if (count) *count = static_cast<DWORD>(names.size());
  return true;
}

bool CTarvelBidiSettingsHelper::AreBidiComponentsInstalled() {
  std::vector<std::u16string> files;
  GetDependentFiles(files, nullptr);
  bool provider = false, identifiers = false;
  for (const char16_t* component : kComponentFiles) {
    const std::u16string_view name = component;
    const bool found = std::any_of(files.begin(), files.end(),
                                   [&](const std::u16string& file) { return ContainsNoCase(file, name); });
    const bool providerFile = name == u"qvbpro.exe" || name == u"qvbpro.dll";
    const bool identifierFile = name == u"Qvboid.exe" || name == u"Qvboid.dll";
    if (found) {
      provider |= providerFile;
      identifiers |= identifierFile;
    } else if (!providerFile && !identifierFile) {
      return false;
    }
  }
  return provider && identifiers;
}

bool CTarvelBidiSettingsHelper::StartMiniInstaller() {
  if (!useMiniInstaller_) return false;
  std::vector<std::u16string> files;
  GetDependentFiles(files, nullptr);
  const bool listed = std::any_of(files.begin(), files.end(), [](const std::u16string& file) {
    return Contains(Upper(std::u16string_view(file).substr(0, 259)), u"QVBMINI.DLL");
  });
  if (!listed) return false;
  const std::u16string path = driverDirectory_.WideText() + u"qvbmini.dll";
  return LoadMiniInstaller(path);
}

bool CTarvelBidiSettingsHelper::GetDriverInfo(HANDLE printer, std::unique_ptr<BYTE[]>& block) {
  Block info = QueryDriverInfo(printer, 3);
  if (!info) return false;
  block = std::move(info.data);
  return true;
}

bool CTarvelBidiSettingsHelper::GetPrinterInfo(HANDLE printer, std::unique_ptr<BYTE[]>& block) {
  Block info = QueryPrinterInfo(printer, 2);
  if (!info) return false;
  const WCHAR* name = info.As<PRINTER_INFO_2W>()->pPrinterName;
  printerName_.Assign(std::u16string(TextOf(name, 259)).c_str());
  block = std::move(info.data);
  return true;
}

bool CTarvelBidiSettingsHelper::LoadMiniInstaller(const std::u16string& path) {
  if (path.empty() || !printer_) ThrowTarvelException(ERROR_INVALID_PARAMETER, "LoadMiniInstaller", __FILE__, __LINE__);
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return true;
  miniInstallerModule_ = module;
  auto initialize = qv::kernel::ProcAs<PFN_MiniInstaller>(GetProcAddress(module, "InitializeMiniInstaller"));
  const DWORD answer = initialize ? initialize(PrinterAs32(printer_), 0, 1) : 2;
  if (answer > 1) {
    FreeLibrary(module);
    miniInstallerModule_ = nullptr;
    return false;
  }
  return true;
}

void CTarvelBidiSettingsHelper::StopMiniInstaller() {
  if (!printer_ || !miniInstallerModule_) return;
  auto kill = qv::kernel::ProcAs<PFN_MiniInstaller>(GetProcAddress(miniInstallerModule_, "KillMiniInstaller"));
  if (kill) kill(PrinterAs32(printer_), 0, 1);
  FreeLibrary(miniInstallerModule_);
  miniInstallerModule_ = nullptr;
  if (!kill) ThrowTarvelException(ERROR_INVALID_PARAMETER, "StopMiniInstaller", __FILE__, __LINE__);
}

bool CTarvelBidiSettingsHelper::BuildRequestList() {
  FreeRequestList();
  for (DWORD i = 0; i < keyCount_; ++i) {
    if (keys_[i].WideText().empty()) continue;
    auto node = std::make_unique<RequestNode>();
    node->key.Assign(keys_[i]);
    node->objectIdText = GetObjectIdText(keys_[i]);
    node->next = std::move(requestList_);
    requestList_ = std::move(node);
  }
  return requestList_ != nullptr;
}

void CTarvelBidiSettingsHelper::FreeRequestList() {
  // Iteratively: a long list must not recurse through the nodes' destructors.
  std::unique_ptr<RequestNode> node = std::move(requestList_);
  while (node) node = std::move(node->next);
}

}  // namespace qv::device
