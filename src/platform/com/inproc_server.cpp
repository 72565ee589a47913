// In-process server modules installed in the machine, registered by the host or a test.
#include <string>

#include "platform/com/com.h"
#include "platform/kernel/module.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);

// The module the machine registers for the class, or empty.
std::u16string RegisteredModule(const CLSID& clsid) {
  // The braced text needs 39 units with its terminator.
  WCHAR text[40] = {};
  if (StringFromGUID2(clsid, text, 40) == 0) return {};
  const std::u16string key = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
  DWORD size = 0;
  // Both string types are accepted, and RRF_NOEXPAND returns a path with environment variables as
  // it is stored.
  const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  // Without a buffer this call only asks for the size in bytes.
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, flags, nullptr, nullptr, &size) != ERROR_SUCCESS) return {};
  // One unit more than reported, so the text stays terminated: 20 bytes give 11 units, and 22
  // bytes are offered to the second read.
  std::u16string path(size / 2 + 1, u'\0');
  DWORD got = static_cast<DWORD>(path.size() * 2);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, flags, nullptr, path.data(), &got) != ERROR_SUCCESS)
    return {};
  // Drops the terminator and the spare unit, which would otherwise count as part of the path.
  path.resize(qv::text::Length(path.c_str()));
  return path;
}

}  // namespace

namespace qv::com {

HRESULT RegisterInprocServer(const CLSID& clsid, LPCWSTR modulePath) {
  // Only a null path consults the registry; an empty one is answered with REGDB_E_CLASSNOTREG.
  std::u16string path = modulePath ? std::u16string(modulePath) : RegisteredModule(clsid);
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  auto getClassObject = qv::kernel::ProcAs<GetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
  if (!getClassObject) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  // A module that reports success but gives no factory is unloaded too, and answers E_POINTER.
  if (FAILED(hr) || !factory) {
    FreeLibrary(module);
    return FAILED(hr) ? hr : E_POINTER;
  }
  hr = RegisterClassFactory(clsid, factory);
  // The registry has added its own reference, so the one from DllGetClassObject is given back.
  factory->Release();
  return hr;
}

}  // namespace qv::com
