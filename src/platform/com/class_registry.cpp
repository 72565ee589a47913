// The process's class registry and the creation of objects from it.
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/com/apartment.h"
#include "platform/com/com.h"

namespace {

// Each entry owns one reference to its factory.
struct Registration {
  CLSID clsid;
  IClassFactory* factory;
};

std::mutex g_mutex;
// Callers hold g_mutex while they use the list. It is created on first use and never destroyed, so
// it also works during static initialisation and at process exit.
std::vector<Registration>& Registrations() {
  static auto* registrations = new std::vector<Registration>();
  return *registrations;
}

// The class's factory with a reference for the caller, or null. Factories are called without
// the registry's lock, so that one may register or revoke classes from its own methods.
IClassFactory* FindFactory(const CLSID& clsid) {
  std::lock_guard lock(g_mutex);
  for (auto& r : Registrations())
    if (r.clsid == clsid) {
      // The reference is taken under the lock; otherwise another thread could revoke the class and
      // release the last reference before the caller had its own.
      r.factory->AddRef();
      return r.factory;
    }
  return nullptr;
}

// Removes the class's entry and passes the registry's reference to the caller, who must release it
// after the lock is gone. Answers null when the class has no entry.
IClassFactory* Unregister(const CLSID& clsid) {
  std::lock_guard lock(g_mutex);
  auto& all = Registrations();
  for (auto it = all.begin(); it != all.end(); ++it)
    if (it->clsid == clsid) {
      IClassFactory* factory = it->factory;
      all.erase(it);
      return factory;
    }
  return nullptr;
}

// A class factory that calls a creation function.
class FunctionFactory final : public IClassFactory {
 public:
  explicit FunctionFactory(qv::com::CreateFunction create) : create_(create) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because refs_ no longer exists after delete this.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override { return create_(outer, riid, ppv); }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  qv::com::CreateFunction create_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace

namespace qv::com {

HRESULT RegisterClassFactory(const CLSID& clsid, IClassFactory* factory) {
  if (!factory) return E_POINTER;
  // Taken before the replaced factory is released, so registering the same factory again cannot
  // destroy it: a count of 1 goes to 2 and back to 1.
  factory->AddRef();
  IClassFactory* replaced = Unregister(clsid);
  {
    std::lock_guard lock(g_mutex);
    Registrations().push_back({clsid, factory});
  }
  // Released outside the lock, since this may run a destructor that calls the registry again, and
  // std::mutex cannot be locked twice by one thread.
  if (replaced) replaced->Release();
  return S_OK;
}

HRESULT RevokeClassFactory(const CLSID& clsid) {
  IClassFactory* factory = Unregister(clsid);
  if (!factory) return REGDB_E_CLASSNOTREG;
  factory->Release();
  return S_OK;
}

HRESULT RegisterClass(const CLSID& clsid, CreateFunction create) {
  if (!create) return E_POINTER;
  auto* factory = new (std::nothrow) FunctionFactory(create);
  if (!factory) return E_OUTOFMEMORY;
  HRESULT hr = RegisterClassFactory(clsid, factory);
  // Gives up the reference the factory was born with, leaving the registry's: the count goes 1, 2,
  // 1.
  factory->Release();
  return hr;
}

}  // namespace qv::com

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID /*pvReserved*/, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!qv::com::ThreadHasApartment()) return CO_E_NOTINITIALIZED;
  if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  IClassFactory* factory = FindFactory(rclsid);
  if (!factory) return REGDB_E_CLASSNOTREG;
  HRESULT hr = factory->QueryInterface(riid, ppv);
  // A successful QueryInterface has added its own reference for *ppv, so the one from FindFactory
  // is dropped either way.
  factory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  // The apartment, context and registration tests happen in this call. It sees only the local
  // factory pointer, which is why ppv is checked and cleared above.
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  // A creation function may fail and still leave a value in *ppv; the caller gets null.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}
