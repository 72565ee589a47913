// WritePrinter: the core driver routes its whole output through the plug-in, which passes it to
// the spooler and, while a capture is on, appends it to the capture file. A secure-print job
// goes into the capture only; the end of the document delivers it encrypted.
//
// A write that does not take every byte fails: the answer is a failure HRESULT, the written
// count is what really went out and the last error says why, so that the core driver ends the
// job as failed instead of sending a cut job as printed.
#include <new>

#include "frame/render_plugin.h"
#include "device_state/oem_pdev.h"
#include "hooks/capture_file.h"
#include "platform/spooler/spooler.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

HRESULT Failed(DWORD error) {
  if (error == ERROR_SUCCESS) error = ERROR_WRITE_FAULT;
  SetLastError(error);
  return HRESULT_FROM_WIN32(error);
}

HRESULT Write(const PDEVOBJ pdevobj, const OEMPDev& pdev, PVOID pBuf, DWORD cbBuffer, DWORD& written) {
  const bool securePrint = pdev.bSecurePrintAvailable != 0 && pdev.pDM->securePrint != 0;
  if (securePrint) {
    // Nothing of a secure-print job goes out in the clear: without its capture it goes nowhere.
    written = 0;
    if (!pdev.bCaptureToFile) return Failed(ERROR_INVALID_DATA);
  } else if (!::WritePrinter(pdevobj->hPrinter, pBuf, cbBuffer, &written) || written < cbBuffer) {
    return Failed(GetLastError());
  }

  if (pdev.bCaptureToFile) {
    // The capture is the whole secure-print job, or every copy after the first of a collated
    // job: a capture that misses bytes would deliver a cut job or lose copies.
    const DWORD appended = qv::hooks::AppendToCapture(pdev, pBuf, cbBuffer);
    if (securePrint) written = appended;
    if (appended < cbBuffer) return Failed(GetLastError());
  }
  return S_OK;
}

}  // namespace

HRESULT IQVKRM5RenderCB::WritePrinter(PDEVOBJ pdevobj, PVOID pBuf, DWORD cbBuffer, PDWORD pcbWritten) {
  DWORD ignored = 0;
  DWORD& written = pcbWritten != nullptr ? *pcbWritten : ignored;
  // Also the core driver's probe for whether the plug-in takes its output.
  if (pBuf == nullptr || cbBuffer == 0) {
    written = cbBuffer;
    return S_OK;
  }
  const auto* pdev = pdevobj != nullptr ? static_cast<OEMPDev*>(pdevobj->pdevOEM) : nullptr;
  if (pdev == nullptr || pdevobj->pPublicDM == nullptr || pdev->pDM == nullptr) {
    written = 0;
    SetLastError(ERROR_INVALID_DATA);
    return E_FAIL;
  }
  try {
    return Write(pdevobj, *pdev, pBuf, cbBuffer, written);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return E_OUTOFMEMORY;
  } catch (...) {
    return Failed(ERROR_WRITE_FAULT);
  }
}
