// The base COM interfaces. Interfaces are abstract classes whose vtables hold the methods in
// the order the platform declares them; objects are shared between our modules (all built by
// the same compiler), so the C++ vtable is the binary contract. An interface has no virtual
// destructor (it would add a vtable slot); objects free themselves in Release.
#pragma once

#include "platform/com/guid.h"

#define STDMETHODCALLTYPE
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method

inline constexpr IID IID_IUnknown = qv::com::MakeGuid("00000000-0000-0000-C000-000000000046");
inline constexpr IID IID_IClassFactory = qv::com::MakeGuid("00000001-0000-0000-C000-000000000046");

struct IUnknown {
  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) = 0;
  STDMETHOD_(ULONG, AddRef)() = 0;
  STDMETHOD_(ULONG, Release)() = 0;
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  STDMETHOD(LockServer)(BOOL fLock) = 0;
};
using LPCLASSFACTORY = IClassFactory*;
