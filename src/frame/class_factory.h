// IQVKRM5RenderCF: the class factory of the plug-in object, handed out by DllGetClassObject.
// It frees itself when Release brings its count to 0.
#pragma once

#include "platform/com/unknown.h"
#include "platform/win/types.h"

// The class of the plug-in object.
inline constexpr CLSID CLSID_QVKRM5Render = qv::com::MakeGuid("6D6ABF26-9F38-11D1-882A-00C04FB961EC");

class IQVKRM5RenderCF final : public IClassFactory {
 public:
  IQVKRM5RenderCF();
  virtual ~IQVKRM5RenderCF();
  IQVKRM5RenderCF(const IQVKRM5RenderCF&) = delete;
  IQVKRM5RenderCF& operator=(const IQVKRM5RenderCF&) = delete;

  // IUnknown and IClassFactory are this object; E_POINTER for a null ppv.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // A new plug-in object asked for riid: CLASS_E_NOAGGREGATION with an outer object,
  // E_POINTER for a null ppv, E_OUTOFMEMORY, or the object's QueryInterface answer.
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
  // A nonzero flag keeps the module loaded until the matching call with zero.
  HRESULT LockServer(BOOL fLock) override;

 private:
  LONG cRef_ = 1;
};
