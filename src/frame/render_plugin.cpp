// The plug-in object's identity, device-mode and driver-level calls, and Command.
#include "frame/render_plugin.h"

#include <cstring>
#include <new>

#include "config/common.h"
#include "devmode_operations/devmode_operation.h"
#include "frame/hooks.h"
#include "frame/module_state.h"
#include "dispatch/dispatcher.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "platform/win/sync.h"

IQVKRM5RenderCB::IQVKRM5RenderCB() { qv::frame::ObjectCreated(); }

IQVKRM5RenderCB::~IQVKRM5RenderCB() {
  if (pOEMHelp_ != nullptr) {
    pOEMHelp_->Release();
    pOEMHelp_ = nullptr;
  }
  qv::frame::ObjectDestroyed();
}

HRESULT IQVKRM5RenderCB::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemPS) || IsEqualIID(riid, IID_IPrintOemPS2)) {
    *ppv = static_cast<IPrintOemPS2*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG IQVKRM5RenderCB::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&cRef_)); }

ULONG IQVKRM5RenderCB::Release() {
  const LONG count = InterlockedDecrement(&cRef_);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT IQVKRM5RenderCB::GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) {
  if (dwMode == OEMGI_GETPUBLISHERINFO) return E_NOTIMPL;
  if (pBuffer == nullptr || pcbNeeded == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return E_FAIL;
  }
  *pcbNeeded = sizeof(DWORD);
  if (cbSize < sizeof(DWORD)) return E_FAIL;
  DWORD value = 0;
  switch (dwMode) {
    case OEMGI_GETSIGNATURE: value = kPluginSignature; break;
    case OEMGI_GETINTERFACEVERSION: value = PRINTER_OEMINTF_VERSION; break;
    case OEMGI_GETVERSION: value = kPluginVersion; break;
    case OEMGI_GETREQUESTEDHELPERINTERFACES: value = OEMPUBLISH_DEFAULT; break;
    default: return E_FAIL;
  }
  std::memcpy(pBuffer, &value, sizeof value);
  return S_OK;
}

HRESULT IQVKRM5RenderCB::DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) {
  try {
    qv::config::CQVRenderCommon common;
    return qv::devmode::DevModeOperation(&common, dwMode, pOemDMParam) ? S_OK : E_FAIL;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT IQVKRM5RenderCB::EnableDriver(DWORD driverVersion, DWORD cbSize, PDRVENABLEDATA pded) {
  if (driverVersion != PRINTER_OEMINTF_VERSION || cbSize < sizeof(DRVENABLEDATA) || pded == nullptr) return E_FAIL;
  pded->iDriverVersion = PRINTER_OEMINTF_VERSION;
  pded->c = kCoreDDICount;
  pded->pdrvfn = qv::frame::kHookTable;
  return S_OK;
}

HRESULT IQVKRM5RenderCB::DisableDriver() {
  if (pOEMHelp_ != nullptr) {
    pOEMHelp_->Release();
    pOEMHelp_ = nullptr;
  }
  return S_OK;
}

HRESULT IQVKRM5RenderCB::PublishDriverInterface(IUnknown* pIUnknown) {
  if (pOEMHelp_ != nullptr) return S_OK;
  if (pIUnknown == nullptr) return E_FAIL;
  void* help = nullptr;
  if (FAILED(pIUnknown->QueryInterface(IID_IPrintOemDriverPS, &help)) || help == nullptr) {
    pOEMHelp_ = nullptr;
    return E_FAIL;
  }
  pOEMHelp_ = static_cast<IPrintOemDriverPS*>(help);
  return S_OK;
}

HRESULT IQVKRM5RenderCB::Command(PDEVOBJ pdevobj, DWORD dwIndex, PVOID /*pData*/, DWORD /*cbSize*/,
                                 DWORD* pdwResult) {
  // Nothing thrown below may cross into the core driver. A point whose writers ran out of
  // memory fails the call: part of what it had to write may be missing from the job. Any other
  // failure counts as not handled.
  bool handled = false;
  try {
    handled = qv::inject::DispatchInjection(pdevobj, dwIndex, pOEMHelp_);
  } catch (const std::bad_alloc&) {
    if (pdwResult != nullptr) *pdwResult = ERROR_NOT_ENOUGH_MEMORY;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return E_OUTOFMEMORY;
  } catch (...) {
    handled = false;
  }
  if (pdwResult != nullptr) *pdwResult = handled ? 0 : ERROR_NOT_SUPPORTED;
  return handled ? S_OK : S_FALSE;
}
