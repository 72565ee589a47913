#include "host/core_driver.h"

#include <cmath>
#include <cstring>
#include <string>

#include "platform/kernel/module.h"

namespace qv::host {

HRESULT DriverServices::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemDriverPS)) {
    *ppv = static_cast<IPrintOemDriverPS*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT DriverServices::DrvGetDriverSetting(PVOID, PCSTR feature, PVOID out, DWORD cbSize, PDWORD pcbNeeded,
                                            PDWORD pdwOptionsReturned) {
  const auto index = reinterpret_cast<ULONG_PTR>(feature);
  if (index < 0x10000) {  // a predefined setting, not a keyword
    if (index == OEMGDS_PSDM_TTDLFMT && trueTypeDownloadFormat && out != nullptr && cbSize >= sizeof(DWORD)) {
      std::memcpy(out, &*trueTypeDownloadFormat, sizeof(DWORD));
      if (pcbNeeded) *pcbNeeded = sizeof(DWORD);
      return S_OK;
    }
    return E_INVALIDARG;
  }
  const std::optional<std::string> option = featureOption ? featureOption(feature) : std::nullopt;
  if (!option) return E_INVALIDARG;
  // The option, then an empty string: the list of one selected option.
  const DWORD needed = static_cast<DWORD>(option->size() + 2);
  if (pcbNeeded) *pcbNeeded = needed;
  if (pdwOptionsReturned) *pdwOptionsReturned = 1;
  if (out == nullptr || cbSize < needed) return E_OUTOFMEMORY;
  std::memcpy(out, option->c_str(), option->size() + 1);
  static_cast<char*>(out)[option->size() + 1] = 0;
  return S_OK;
}

HRESULT DriverServices::DrvWriteSpoolBuf(PDEVOBJ, PVOID buffer, DWORD cbSize, DWORD* pdwResult) {
  if (output && buffer != nullptr) output(std::string_view(static_cast<const char*>(buffer), cbSize));
  if (pdwResult) *pdwResult = cbSize;
  return S_OK;
}

GDIINFO GdiInfoOf(const PageGeometry& page) {
  auto pixels = [&](double points) { return static_cast<LONG>(std::lround(points * page.dpi / 72.0)); };
  auto millimetres = [](double points) { return static_cast<ULONG>(std::lround(points * 25.4 / 72.0)); };
  GDIINFO gdi{};
  gdi.ulVersion = 0x5000;
  gdi.ulTechnology = 2;  // raster printer
  gdi.ulHorzSize = millimetres(page.right - page.left);
  gdi.ulVertSize = millimetres(page.top - page.bottom);
  gdi.ulHorzRes = static_cast<ULONG>(pixels(page.right - page.left));
  gdi.ulVertRes = static_cast<ULONG>(pixels(page.top - page.bottom));
  gdi.cBitsPixel = 24;
  gdi.cPlanes = 1;
  gdi.ulNumColors = 0xFFFFFFFF;
  gdi.ulLogPixelsX = static_cast<ULONG>(page.dpi);
  gdi.ulLogPixelsY = static_cast<ULONG>(page.dpi);
  gdi.ptlPhysOffset = {pixels(page.left), pixels(page.length - page.top)};
  gdi.szlPhysSize = {pixels(page.width), pixels(page.length)};
  gdi.ulDevicePelsDPI = static_cast<ULONG>(page.dpi);
  return gdi;
}

PluginModule::PluginModule(std::u16string_view machinePath) {
  handle = LoadLibraryW(std::u16string(machinePath).c_str());
  if (handle == nullptr) return;
  getClassObject = qv::kernel::ProcAs<decltype(getClassObject)>(GetProcAddress(handle, "DllGetClassObject"));
  canUnloadNow = qv::kernel::ProcAs<decltype(canUnloadNow)>(GetProcAddress(handle, "DllCanUnloadNow"));
}

PluginModule::~PluginModule() {
  if (handle != nullptr) FreeLibrary(handle);
}

IPrintOemPS2* PluginModule::CreatePlugin() const {
  if (!Loaded()) return nullptr;
  void* factory = nullptr;
  if (FAILED(getClassObject(kPluginClass, IID_IClassFactory, &factory))) return nullptr;
  void* plugin = nullptr;
  const HRESULT created = static_cast<IClassFactory*>(factory)->CreateInstance(nullptr, IID_IPrintOemPS2, &plugin);
  static_cast<IClassFactory*>(factory)->Release();
  return SUCCEEDED(created) ? static_cast<IPrintOemPS2*>(plugin) : nullptr;
}

}  // namespace qv::host
