// The module's two exports and what keeps it loaded. Everything else in the module is hidden
// (qvkrm5.map); the core driver reaches the plug-in only through these.
#include <new>

#include "config/app_flags.h"
#include "frame/class_factory.h"
#include "frame/module_state.h"
#include "platform/win/errors.h"
#include "platform/win/sync.h"

namespace qv::frame {
namespace {

LONG g_serverLocks = 0;
LONG g_liveObjects = 0;

// The application flags reach the device environment from the module's start-up on. Nothing
// may escape a start-up that runs out of memory: the first use installs them again.
[[maybe_unused]] const bool g_appFlagsInstalled = [] {
  try {
    qv::config::InstallAppFlagsFactory();
    return true;
  } catch (...) {
    return false;
  }
}();

}  // namespace

void LockModule(bool lock) {
  if (lock)
    InterlockedIncrement(&g_serverLocks);
  else
    InterlockedDecrement(&g_serverLocks);
}

void ObjectCreated() { InterlockedIncrement(&g_liveObjects); }
void ObjectDestroyed() { InterlockedDecrement(&g_liveObjects); }

bool ModuleCanUnload() {
  return InterlockedCompareExchange(&g_serverLocks, 0, 0) == 0 &&
         InterlockedCompareExchange(&g_liveObjects, 0, 0) == 0;
}

}  // namespace qv::frame

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                            void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (!IsEqualCLSID(rclsid, CLSID_QVKRM5Render)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) IQVKRM5RenderCF();
  if (factory == nullptr) return E_OUTOFMEMORY;
  // The factory's own reference is dropped after the query, so a refused interface frees it.
  const HRESULT result = factory->QueryInterface(riid, ppv);
  factory->Release();
  return result;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return qv::frame::ModuleCanUnload() ? S_OK : S_FALSE;
}
