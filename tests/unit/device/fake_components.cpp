#include "fake_components.h"

#include <cstring>
#include <stdexcept>

namespace qv::testing {

namespace {

using qv::device::IQVBidiDevice;
using qv::device::IQVBidiRequestList;
using qv::device::IQVPortInformation;

constexpr char16_t kLocalizationId[] = u"1.3.6.1.2.1.43.5.1.1.10.1";

template <class Interface, const IID& kIid>
class ComObject : public Interface {
 public:
  virtual ~ComObject() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == kIid) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }

 private:
  ULONG refs_ = 1;
};

class PortInformation : public ComObject<IQVPortInformation, qv::device::IID_IQVPortInformation> {
 public:
  HRESULT STDMETHODCALLTYPE QueryPortSupport(LPCWSTR, LPCWSTR, DWORD* supported, DWORD* value) override {
    *supported = FakeDevice::Get().portSupported;
    *value = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPortAddress(LPWSTR* address, DWORD* value) override {
    const auto& text = FakeDevice::Get().portAddress;
    *address = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::memcpy(*address, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *value = 0;
    return S_OK;
  }
};

class RequestList : public ComObject<IQVBidiRequestList, qv::device::IID_IQVBidiRequestList> {
 public:
  struct Entry {
    std::u16string objectId;
    FakeDevice::Value value;
    bool hasValue = false;
  };
  std::vector<Entry> entries;

  HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetEntry(DWORD index, LPCWSTR objectId) override {
    if (index >= entries.size()) entries.resize(index + 1);
    entries[index].objectId = objectId;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clear() override {
    entries.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved10() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved11() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved12() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetValue(DWORD index, BYTE type, const BYTE* data, DWORD size) override {
    if (index >= entries.size()) return E_INVALIDARG;
    entries[index].value = {type, std::vector<BYTE>(data, data + size), S_OK};
    entries[index].hasValue = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValue(DWORD index, BYTE* type, BYTE** data, DWORD* size) override {
    if (index >= entries.size() || !entries[index].hasValue) return E_FAIL;
    const auto& v = entries[index].value;
    *type = v.type;
    *size = static_cast<DWORD>(v.data.size());
    *data = static_cast<BYTE*>(CoTaskMemAlloc(v.data.size()));
    std::memcpy(*data, v.data.data(), v.data.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved15() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved16() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved17() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStatus(DWORD index, HRESULT* status) override {
    *status = index < entries.size() && entries[index].hasValue ? entries[index].value.status : E_FAIL;
    return S_OK;
  }
};

class Device : public ComObject<IQVBidiDevice, qv::device::IID_IQVBidiDevice> {
 public:
  HRESULT STDMETHODCALLTYPE Open(LPCWSTR printerName) override {
    FakeDevice::Get().openedPrinter = printerName;
    return FakeDevice::Get().openResult;
  }
  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadValues(IQVBidiRequestList* list) override {
    auto* requests = static_cast<RequestList*>(list);
    auto& device = FakeDevice::Get();
    device.readBatches.push_back(requests->entries.size());
    if (device.readBatches.size() == device.throwingRead) throw std::runtime_error("the device went away");
    for (auto& entry : requests->entries) {
      if (entry.objectId == kLocalizationId) {
        entry.value = {2, {static_cast<BYTE>(device.consoleLocalization), 0, 0, 0}, S_OK};
        entry.hasValue = true;
      } else if (auto found = device.values.find(entry.objectId); found != device.values.end()) {
        entry.value = found->second;
        entry.hasValue = true;
      } else {
        entry.value = {0, {}, E_FAIL};
        entry.hasValue = true;
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WriteValues(IQVBidiRequestList* list) override {
    auto* requests = static_cast<RequestList*>(list);
    auto& device = FakeDevice::Get();
    for (auto& entry : requests->entries) {
      if (entry.objectId != kLocalizationId || entry.value.data.size() != 4) continue;
      DWORD value;
      std::memcpy(&value, entry.value.data.data(), 4);
      device.consoleLocalization = value;
      device.localizationWrites.push_back(value);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    FakeDevice::Get().closed = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Setup(DWORD, DWORD, DWORD, LONG, LONG, LONG, LONG) override { return S_OK; }
};

}  // namespace

FakeDevice& FakeDevice::Get() {
  static FakeDevice device;
  return device;
}

void RegisterFakeComponents() {
  qv::com::RegisterClass<PortInformation>(qv::device::CLSID_QVPortInformation);
  qv::com::RegisterClass<Device>(qv::device::CLSID_QVBidiDevice);
  qv::com::RegisterClass<RequestList>(qv::device::CLSID_QVBidiRequestList);
}

}  // namespace qv::testing
