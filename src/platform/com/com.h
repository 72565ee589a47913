// Apartments, object creation over an in-process class registry, and task memory.
//
// Apartments are per thread, as the platform keeps them: the first CoInitializeEx on a thread
// answers S_OK; another with the same model S_FALSE (and counts); one with the other model
// RPC_E_CHANGED_MODE (and does not count). Each counted call is balanced by CoUninitialize; the
// thread leaves its apartment when the count reaches zero. CoUninitialize on a thread without
// an apartment does nothing.
//
// Classes are not looked up in the registry at creation: the host and tests register class
// factories in the process's class registry (qv::com::RegisterClassFactory, or
// qv::com::RegisterInprocServer for a server module installed in the machine), and
// CoGetClassObject and CoCreateInstance serve only those, as in-process servers. COSERVERINFO
// and remote activation are not supported.
#pragma once

#include <new>

#include "platform/com/unknown.h"

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// CoInitializeSecurity levels and capabilities (recorded nowhere; accepted as given).
inline constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_NONE = 1;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_CONNECT = 2;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_PKT_PRIVACY = 6;
inline constexpr DWORD RPC_C_IMP_LEVEL_DEFAULT = 0;
inline constexpr DWORD RPC_C_IMP_LEVEL_ANONYMOUS = 1;
inline constexpr DWORD RPC_C_IMP_LEVEL_IDENTIFY = 2;
inline constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
inline constexpr DWORD EOAC_NONE = 0;

using PSECURITY_DESCRIPTOR = void*;
struct SOLE_AUTHENTICATION_SERVICE;

QV_PLATFORM_API HRESULT CoInitialize(LPVOID pvReserved);
// pvReserved must be null (E_INVALIDARG otherwise). COINIT_APARTMENTTHREADED selects a
// single-threaded apartment, its absence the multithreaded one; other flags are accepted.
QV_PLATFORM_API HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
QV_PLATFORM_API void CoUninitialize();
// Once per process: the first call from a thread with an apartment answers S_OK, every later
// call RPC_E_TOO_LATE; a thread without an apartment gets CO_E_NOTINITIALIZED.
QV_PLATFORM_API HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc,
                                             SOLE_AUTHENTICATION_SERVICE* asAuthSvc, void* pReserved1,
                                             DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList,
                                             DWORD dwCapabilities, void* pReserved3);

// CO_E_NOTINITIALIZED on a thread without an apartment; REGDB_E_CLASSNOTREG for a class that is
// not registered (or a context without CLSCTX_INPROC_SERVER); E_POINTER for a null ppv.
// *ppv is null on failure.
QV_PLATFORM_API HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                                         LPVOID* ppv);
// As CoGetClassObject, then IClassFactory::CreateInstance: its answer (CLASS_E_NOAGGREGATION
// for an outer object the class refuses, E_NOINTERFACE ...) is the answer.
QV_PLATFORM_API HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                         LPVOID* ppv);

// Task memory: malloc-backed; CoTaskMemAlloc(0) answers a valid pointer, CoTaskMemFree(null)
// does nothing, CoTaskMemRealloc(p, 0) frees p and answers null.
QV_PLATFORM_API LPVOID CoTaskMemAlloc(SIZE_T cb);
QV_PLATFORM_API LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
QV_PLATFORM_API void CoTaskMemFree(LPVOID pv);

namespace qv::com {

// Registers the factory for a class (AddRef'd; a factory already registered for the class is
// released and replaced). E_POINTER for a null factory.
QV_PLATFORM_API HRESULT RegisterClassFactory(const CLSID& clsid, IClassFactory* factory);
// Releases the class's factory: S_OK, or REGDB_E_CLASSNOTREG when none was registered.
QV_PLATFORM_API HRESULT RevokeClassFactory(const CLSID& clsid);

// Makes an object for CreateInstance: outer is the aggregating object or null.
using CreateFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);
// Registers a factory that calls create for every instance.
QV_PLATFORM_API HRESULT RegisterClass(const CLSID& clsid, CreateFunction create);

// Registers class T: default-constructible, born with one reference, not aggregatable (an
// outer object answers CLASS_E_NOAGGREGATION).
template <class T>
HRESULT RegisterClass(const CLSID& clsid) {
  return RegisterClass(clsid, [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    T* object = new (std::nothrow) T();
    if (!object) return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  });
}

// Loads an in-process server module of the machine (a Windows path, through LoadLibraryW) and
// registers the class factory that its DllGetClassObject answers for the class. Without a path
// the module is the one the machine registers for the class: the default value of
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32. The module stays loaded for the life of the
// process (the registered factory is its code). Answers S_OK; REGDB_E_CLASSNOTREG when the machine
// names no module; HRESULT_FROM_WIN32 of the load's error; CO_E_ERRORINDLL for a module without
// DllGetClassObject; otherwise the failure of DllGetClassObject.
QV_PLATFORM_API HRESULT RegisterInprocServer(const CLSID& clsid, LPCWSTR modulePath = nullptr);

// Forgets that CoInitializeSecurity was called, as a new process would start; for tests.
QV_PLATFORM_API void ResetProcessSecurity();

}  // namespace qv::com
