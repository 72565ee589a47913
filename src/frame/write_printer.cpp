// WritePrinter: the core driver routes its whole output through the plug-in, which passes it to
// the spooler and, while a capture is on, appends it to the capture file. A secure-print job
// goes into the capture only; the end of the document delivers it encrypted.
#include <cstring>

#include "frame/render_plugin.h"
#include "device_state/oem_pdev.h"
#include "platform/kernel/file.h"
#include "platform/kernel/handles.h"
#include "platform/spooler/spooler.h"
#include "platform/text/codepage.h"

namespace {

// Appends the bytes to the file named in the ANSI code page; the count written, 0 when the file
// cannot be opened. The name is a path of the machine: anything outside is refused when opened.
DWORD AppendToCapture(const char* fileName, const void* bytes, DWORD size) {
  WCHAR path[kCaptureFileBytes] = {};
  if (MultiByteToWideChar(CP_ACP, 0, fileName, -1, path, kCaptureFileBytes) == 0) return 0;
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  if (!WriteFile(file, bytes, size, &written, nullptr)) written = 0;
  CloseHandle(file);
  return written;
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
    return E_FAIL;
  }

  const bool securePrint = pdev->bSecurePrintAvailable != 0 && pdev->pDM->securePrint != 0;
  if (securePrint)
    written = 0;
  else
    ::WritePrinter(pdevobj->hPrinter, pBuf, cbBuffer, &written);  // the result changes nothing

  if (pdev->bCaptureToFile) {
    // A capture that cannot be written is lost; the job goes on.
    char fileName[kCaptureFileBytes];
    std::memcpy(fileName, pdev->szCaptureFile, sizeof fileName);
    fileName[kCaptureFileBytes - 1] = 0;
    if (DWORD appended = AppendToCapture(fileName, pBuf, cbBuffer); appended != 0 || securePrint) written = appended;
  }
  return S_OK;
}
