#include "frame/class_factory.h"

#include <new>

#include "frame/module_state.h"
#include "frame/render_plugin.h"
#include "platform/win/errors.h"
#include "platform/win/sync.h"

IQVKRM5RenderCF::IQVKRM5RenderCF() { qv::frame::ObjectCreated(); }

IQVKRM5RenderCF::~IQVKRM5RenderCF() { qv::frame::ObjectDestroyed(); }

HRESULT IQVKRM5RenderCF::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG IQVKRM5RenderCF::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&cRef_)); }

ULONG IQVKRM5RenderCF::Release() {
  const LONG count = InterlockedDecrement(&cRef_);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT IQVKRM5RenderCF::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  auto* plugin = new (std::nothrow) IQVKRM5RenderCB();
  if (plugin == nullptr) return E_OUTOFMEMORY;
  // The creation reference is dropped after the query, so a refused interface frees the object.
  const HRESULT result = plugin->QueryInterface(riid, ppv);
  plugin->Release();
  return result;
}

HRESULT IQVKRM5RenderCF::LockServer(BOOL fLock) {
  qv::frame::LockModule(fLock != FALSE);
  return S_OK;
}
