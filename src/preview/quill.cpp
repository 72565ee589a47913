#include "preview/quill.h"

#include "platform/com/com.h"
#include "platform/com/oleauto.h"
#include "platform/kernel/process.h"
#include "platform/win/errors.h"
#include "preview/usage_report.h"
#include "support/com_init.h"

namespace {

void Store(CTarvelString& field, const WCHAR* text, const WCHAR* fallback) {
  field.Assign(text && *text ? text : fallback);
}

}  // namespace

CQuill::CQuill() = default;

CQuill::~CQuill() {
  serialNumber_.Assign(u"");
  model_.Assign(u"");
  applicationName_.Assign(u"");
  count_ = 0;
  if (usageComponent_) {
    usageComponent_->Release();
    usageComponent_ = nullptr;
  }
  if (comWrapper_) PopInit(comWrapper_);
  comInitialized_ = 0;
}

bool CQuill::Connect() {
  if (!comWrapper_) {
    comWrapper_ = GetCOMInitSingleton().GetThreadWrapper(GetCurrentThreadId());
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (!PushInit(comWrapper_, hr)) {
      // Without a record nothing would undo the call later, so it is undone now.
      if (SUCCEEDED(hr)) CoUninitialize();
      comWrapper_ = nullptr;
    }
    comInitialized_ = hr == S_OK || hr == S_FALSE;
  }
  if (!usageComponent_) {
    CoCreateInstance(CLSID_QVUsageReport, nullptr, CLSCTX_SERVER, IID_IQVUsageReport,
                     reinterpret_cast<void**>(&usageComponent_));
  }
  return usageComponent_ != nullptr;
}

void CQuill::SetSerialNumber(const WCHAR* text) { Store(serialNumber_, text, u"9999999999"); }
void CQuill::SetModel(const WCHAR* text) { Store(model_, text, u"UnknownModel"); }
void CQuill::SetApplicationName(const WCHAR* text) { Store(applicationName_, text, u"UnknownAppName"); }
void CQuill::SetCount(DWORD count) { count_ = count; }

bool CQuill::Report() {
  if (!usageComponent_) return true;
  CTarvelString device = CTarvelString::Concat(CTarvelString::Concat(serialNumber_, "#"), model_);
  BSTR deviceText = SysAllocString(device.Wide());
  BSTR applicationText = SysAllocString(applicationName_.Wide());
  usageComponent_->SetDeviceEntry(kUsageDeviceEntry, deviceText);
  usageComponent_->SetApplicationEntry(kUsageApplicationEntry, applicationText);
  usageComponent_->SetCountEntry(kUsageCountEntry, static_cast<LONG>(count_));
  LONG state = 0;
  usageComponent_->Prepare(&state);
  usageComponent_->Send();
  SysFreeString(deviceText);
  SysFreeString(applicationText);
  return true;
}
