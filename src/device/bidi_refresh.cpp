// The device query: console localization set to 1 for its duration, the keys' identifiers read
// in batches of 20, the device ID string kept as printer data.
#include <cstring>

#include "device/bidi_interfaces.h"
#include "device/bidi_settings_helper.h"
#include "device/port_information.h"
#include "device/spooler_query.h"
#include "device/text_util.h"
#include "platform/com/com.h"
#include "platform/ddk/spooler_records.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "support/com_init.h"
#include "support/tarvel_exception.h"

namespace qv::device {

namespace {

constexpr BYTE kNumberType = 2;

// A COM interface released on scope exit.
template <class T>
struct ComRef {
  T* p = nullptr;
  ~ComRef() {
    if (p) p->Release();
  }
  void** Out() { return reinterpret_cast<void**>(&p); }
};

void SetLocalization(IQVBidiDevice* device, IQVBidiRequestList* list, const std::u16string& objectId, DWORD value) {
  list->Clear();
  list->SetEntry(0, objectId.c_str());
  list->SetValue(0, kNumberType, reinterpret_cast<const BYTE*>(&value), sizeof value);
  device->WriteValues(list);
  HRESULT status = S_OK;
  list->GetStatus(0, &status);
}

}  // namespace

int CTarvelBidiSettingsHelper::GetPortSupport() {
  std::unique_ptr<BYTE[]> record;
  if (!GetPrinterInfo(printer_, record)) return 0;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(record.get());
  ComRef<IQVPortInformation> component;
  if (FAILED(CoCreateInstance(CLSID_QVPortInformation, nullptr, CLSCTX_ALL, IID_IQVPortInformation, component.Out())) ||
      !component.p)
    return 0;
  DWORD supported = 0, value = 0;
  const HRESULT hr = component.p->QueryPortSupport(info->pPrinterName, info->pPortName, &supported, &value);
  return hr == S_OK && supported ? 2 : 1;
}

bool CTarvelBidiSettingsHelper::QueryDevice() {
  const auto localizationId = GetObjectIdText(CTarvelString("prtConsoleLocalization"));
  if (!localizationId) return false;
  if (GetPortSupport() == 0) return false;

  ComRef<IQVBidiDevice> device;
  if (FAILED(CoCreateInstance(CLSID_QVBidiDevice, nullptr, CLSCTX_ALL, IID_IQVBidiDevice, device.Out())) || !device.p)
    return false;
  std::unique_ptr<BYTE[]> record;
  if (!GetPrinterInfo(printer_, record)) return false;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(record.get());
  if (FAILED(device.p->Open(info->pPrinterName))) return false;
  device.p->Setup(0, 0, 1, -1, -1, -1, -1);

  ComRef<IQVBidiRequestList> list;
  if (FAILED(CoCreateInstance(CLSID_QVBidiRequestList, nullptr, CLSCTX_ALL, IID_IQVBidiRequestList, list.Out())) ||
      !list.p) {
    device.p->Close();
    return false;
  }
  list.p->Clear();
  list.p->SetEntry(0, localizationId->c_str());
  device.p->ReadValues(list.p);
  DWORD localization = 1;
  BYTE type = 0;
  BYTE* data = nullptr;
  DWORD size = 0;
  if (SUCCEEDED(list.p->GetValue(0, &type, &data, &size)) && data && size) localization = data[0];
  CoTaskMemFree(data);

  const bool changed = localization != 1;
  if (changed) SetLocalization(device.p, list.p, *localizationId, 1);

  if (BuildRequestList()) {
    RequestNode* batch = requestList_.get();
    while (batch) {
      list.p->Clear();
      RequestNode* node = batch;
      DWORD count = 0;
      for (; node && count < kBatchSize; node = node->next.get(), ++count)
        list.p->SetEntry(count, node->objectIdText ? node->objectIdText->c_str() : u"");
      device.p->ReadValues(list.p);
      node = batch;
      for (DWORD i = 0; i < count; ++i, node = node->next.get()) {
        HRESULT status = E_FAIL;
        if (FAILED(list.p->GetStatus(i, &status)) || status != S_OK) continue;
        BYTE valueType = 0;
        BYTE* value = nullptr;
        DWORD valueSize = 0;
        if (SUCCEEDED(list.p->GetValue(i, &valueType, &value, &valueSize)) && value) {
          try {
            StoreValue(value, valueSize, valueType, node);
          } catch (...) {
            CoTaskMemFree(value);
            throw;
          }
        }
        CoTaskMemFree(value);
      }
      batch = node;
    }
  }

  if (changed) SetLocalization(device.p, list.p, *localizationId, localization);
  device.p->Close();
  return true;
}

bool CTarvelBidiSettingsHelper::Refresh() {
  miniInstallerStarted_ = StartMiniInstaller();
  COMWrapper* wrapper = InitializeComForThread();
  const bool initialised =
      wrapper && wrapper->Count() > 0 && SUCCEEDED(wrapper->Records()[wrapper->Count() - 1].result);
  if (initialised)
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE, RPC_C_IMP_LEVEL_IDENTIFY, nullptr,
                         EOAC_NONE, nullptr);
  bool result = false;
  if (initialised && enabled_ && miniInstallerStarted_) {
    try {
      result = QueryDevice();
      if (result) {
        SetQueried(true);
        StoreStatusString();
      }
    } catch (...) {
      result = false;
    }
  }
  if (wrapper) PopInit(wrapper);
  return result;
}

bool CTarvelBidiSettingsHelper::StoreStatusString() {
  if (!printer_) return false;
  const RequestNode* node = requestList_.get();
  while (node && node->key.WideText() != u"DEVICE_ID") node = node->next.get();
  // Without an answer there is nothing to keep; an earlier string stays.
  if (!node || !node->value || !node->valueLength) return false;
  DWORD rc = SetPrinterDataW(printer_, u"QVSTSSTR", REG_BINARY, node->value.get(), node->valueLength);
  if (rc == ERROR_ACCESS_DENIED) {
    const std::u16string name(TextOf(printerName_.Wide(), 259));
    PrinterHandle full(name.c_str(), PRINTER_ALL_ACCESS);
    if (!full) return false;
    rc = SetPrinterDataW(full.get(), u"QVSTSSTR", REG_BINARY, node->value.get(), node->valueLength);
  }
  return rc == ERROR_SUCCESS;
}

std::u16string QueryDeviceSerialNumber(HANDLE printer) {
  try {
    auto helper = std::make_unique<CTarvelBidiSettingsHelper>();
    helper->SetEnabled(true);
    // The driver's folder: that of its first dependent ".dll".
    std::vector<std::u16string> files;
    helper->SetPrinter(printer);
    helper->GetDependentFiles(files, nullptr);
    std::u16string directory;
    for (const auto& file : files) {
      if (!ContainsNoCase(file, u".dll")) continue;
      const std::size_t slash = file.rfind(u'\\');
      if (slash != std::u16string::npos) directory = file.substr(0, slash);
      break;
    }
    if (directory.empty()) ThrowTarvelException(ERROR_INVALID_DATA, "QueryDeviceSerialNumber", __FILE__, __LINE__);
    if (directory.back() != u'\\') directory += u'\\';
    helper->SetDriverDirectory(CTarvelString(directory.c_str()));
    helper->Initialize(printer);
    if (!helper->IsQueried() && !helper->Refresh()) {
      helper->SetEnabled(false);
      helper->SetQueried(true);
    }
    for (const RequestNode* node = helper->GetRequestList(); node; node = node->next.get()) {
      if (node->key.WideText() != u"SERIAL_NUMBER") continue;
      if (node->valueLength > 0 && node->value)
        return std::u16string(TextOf(reinterpret_cast<const WCHAR*>(node->value.get()), node->valueLength / 2));
      break;
    }
  } catch (...) {
    // Whatever failed, the device simply did not tell.
  }
  return {};
}

}  // namespace qv::device
