// The plug-in object's per-device calls: EnablePDEV, DisablePDEV, ResetPDEV, GetPDEVAdjustment.
#include <cstring>
#include <new>

#include "config/settings_loader.h"
#include "frame/live_records.h"
#include "frame/render_plugin.h"
#include "device_state/carried_fields.h"
#include "device_state/oem_pdev.h"
#include "frame/stored_devmode.h"
#include "hooks/document_hooks.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

OEMPDev* RecordOf(const DEVOBJ* pdevobj) {
  return pdevobj != nullptr ? static_cast<OEMPDev*>(pdevobj->pdevOEM) : nullptr;
}

HRESULT InvalidData() {
  SetLastError(ERROR_INVALID_DATA);
  return E_FAIL;
}

HRESULT OutOfMemory() {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return E_OUTOFMEMORY;
}

// The record as EnablePDEV allocates it: zero-filled, through the array operator, so that the
// memory tracker names EnablePDEV as the place of the allocation.
OEMPDev* NewRecord() {
  BYTE* block = new (std::nothrow) BYTE[sizeof(OEMPDev)]();
  return reinterpret_cast<OEMPDev*>(block);
}

// A record goes with whatever job state it still holds: a device disabled without DrvEndDoc
// (a cancelled job) leaves no capture file and no open session behind.
void DeleteRecord(OEMPDev* pdev) {
  qv::hooks::ReleaseDocumentState(*pdev);
  qv::frame::RemoveLiveRecord(pdev);
  delete[] reinterpret_cast<BYTE*>(pdev);
}

// ResetPDEV carries the job's capture file and sessions to the new record, which owns them from
// then on: the old record lets go, so that disabling its device releases nothing of the job.
void LetGoOfDocumentState(OEMPDev& from) {
  from.pPreview = nullptr;
  from.pSecurePrint = nullptr;
  from.bCaptureToFile = FALSE;
  std::memset(from.szCaptureFile, 0, sizeof from.szCaptureFile);
}

}  // namespace

HRESULT IQVKRM5RenderCB::EnablePDEV(PDEVOBJ pdevobj, PWSTR /*pPrinterName*/, ULONG /*cPatterns*/,
                                    HSURF* /*phsurfPatterns*/, ULONG cjGdiInfo, GDIINFO* pGdiInfo, ULONG cjDevInfo,
                                    DEVINFO* pDevInfo, DRVENABLEDATA* pded, PDEVOEM* pDevOem) {
  if (pdevobj == nullptr) return E_FAIL;
  OEMPDev* pdev = NewRecord();
  pdevobj->pdevOEM = pdev;
  if (pdev == nullptr) return OutOfMemory();

  try {
    // Listed first, so that whatever job state the record comes to hold is released also when
    // the module goes before the device does.
    qv::frame::AddLiveRecord(pdev);
    DevModeZLIB zlib;
    OEMDevMode* devMode = qv::frame::ExpandStoredDevMode(zlib, pdevobj->pOEMDM);
    if (devMode == nullptr || pOEMHelp_ == nullptr) return InvalidData();
    // The loader adjusts the core driver's records in place, so they must be whole.
    if (pGdiInfo == nullptr || cjGdiInfo < sizeof(GDIINFO) || pDevInfo == nullptr || cjDevInfo < sizeof(DEVINFO) ||
        pded == nullptr)
      return InvalidData();
    pdev->pOEMHelp = pOEMHelp_;

    // LoadXmlManualDuplexItems, LoadDevModeDeviceFacts, LoadDeviceFlags, LoadSettings, in one
    // scope that asks each feature and printer-data value once.
    OEMPDev* loaded = qv::config::RunSettingsLoaders(pdevobj, pGdiInfo, pDevInfo, pded, devMode);
    if (pDevOem != nullptr) *pDevOem = loaded;

    // Settings the loader wrote into the record reach the core driver's copy.
    qv::frame::StoreDevMode(zlib, devMode, pdevobj->pOEMDM);
    return loaded != nullptr ? S_OK : E_FAIL;
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT IQVKRM5RenderCB::DisablePDEV(PDEVOBJ pdevobj) {
  if (OEMPDev* pdev = RecordOf(pdevobj)) {
    DeleteRecord(pdev);
    pdevobj->pdevOEM = nullptr;
  }
  return S_OK;
}

HRESULT IQVKRM5RenderCB::ResetPDEV(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew) {
  OEMPDev* from = RecordOf(pdevobjOld);
  OEMPDev* to = RecordOf(pdevobjNew);
  if (from == nullptr || to == nullptr) return S_OK;
  if (from != to) {
    // Anything the new device held of a document of its own goes before the job's moves in.
    qv::hooks::ReleaseDocumentState(*to);
  }
  qv::frame::CarryDeviceState(*from, *to);
  if (from != to) LetGoOfDocumentState(*from);
  try {
    // The new device goes on with the old device's private settings; a stored form that does
    // not expand leaves the new device's own.
    DevModeZLIB zlib;
    if (const OEMDevMode* devMode = qv::frame::ExpandStoredDevMode(zlib, pdevobjOld->pOEMDM)) {
      std::memcpy(&to->dmCopy, devMode, sizeof to->dmCopy);
      to->pDM = &to->dmCopy;
    }
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT IQVKRM5RenderCB::GetPDEVAdjustment(PDEVOBJ pdevobj, DWORD dwAdjustType, PVOID pBuf, DWORD cbBuffer,
                                           BOOL* pbAdjustmentDone) {
  if (pdevobj == nullptr || dwAdjustType != PDEV_USE_TRUE_COLOR_TYPE || pBuf == nullptr || cbBuffer < sizeof(BOOL))
    return S_FALSE;
  try {
    DevModeZLIB zlib;
    OEMDevMode* devMode = qv::frame::ExpandStoredDevMode(zlib, pdevobj->pOEMDM);
    if (devMode == nullptr) return InvalidData();
    OEMPDev* pdev = RecordOf(pdevobj);
    if (pdev != nullptr && pdev->pDM != nullptr) std::memcpy(pdev->pDM, devMode, sizeof(OEMDevMode));
    if (pbAdjustmentDone == nullptr) return S_FALSE;

    const bool changed = qv::config::ApplyManagedPolicy(pdevobj, devMode);
    const BOOL trueColor = devMode->grayscale == 0 ? TRUE : FALSE;
    HRESULT result = S_FALSE;
    BOOL current;
    std::memcpy(&current, pBuf, sizeof current);
    if (current != trueColor) {
      std::memcpy(pBuf, &trueColor, sizeof trueColor);
      *pbAdjustmentDone = TRUE;
      result = S_OK;
    }
    if (changed) qv::frame::StoreDevMode(zlib, devMode, pdevobj->pOEMDM);
    return result;
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  } catch (...) {
    return E_FAIL;
  }
}
