#include "hooks/usage_and_preview.h"

#include <new>
#include <string>

#include "config/program_name.h"
#include "device/printer_identity.h"
#include "preview/preview_command_line.h"
#include "preview/print_preview_app.h"
#include "preview/quill.h"
#include "platform/text/utf.h"
#include "support/logger.h"

namespace qv::hooks {

void StartPreview(OEMPDev& pdev, const DEVMODEW& publicDM, const OEMDevMode& dm, const WCHAR* printerName,
                  const WCHAR* documentName) {
  auto* session = new (std::nothrow) PrintPreviewApp();
  if (session == nullptr) return;
  pdev.pPreview = session;
  const std::u16string arguments = qv::preview::PreviewArguments(
      qv::text::View(printerName), publicDM, qv::config::ProgramFileName(dm), qv::text::View(documentName));
  try {
    session->StartSession(arguments.c_str());
  } catch (const std::exception& e) {
    Log(GetLogger(10), 0, 1, "OEMStartDoc", __LINE__, "Caught Exception - \"%s\"", e.what());
    session->active = 0;
  } catch (...) {
    Log(GetLogger(10), 0, 1, "OEMStartDoc", __LINE__, "Unkown Error");
    session->active = 0;
  }
}

void EndPreview(OEMPDev& pdev) noexcept {
  if (pdev.pPreview == nullptr) return;
  // Whatever ending the session answers, the session goes with the document.
  try {
    if (pdev.bPrintPreview) pdev.pPreview->EndSession();
  } catch (const std::exception& e) {
    try {
      Log(GetLogger(10), 0, 1, "OEMEndDoc", __LINE__, "Caught Exception - \"%s\"", e.what());
    } catch (...) {
    }
  } catch (...) {
  }
  delete pdev.pPreview;
  pdev.pPreview = nullptr;
}

void SendUsageReport(HANDLE printer, const OEMPDev& pdev, const OEMDevMode& dm, DWORD count) {
  CQuill quill;
  if (!quill.Connect()) return;
  const std::u16string application = qv::config::ProgramFileName(dm);
  quill.SetApplicationName(application.c_str());
  // The model name block holds UTF-16 text; an empty or missing one becomes the placeholder.
  std::u16string model;
  if (printer != nullptr) {
    if (const qv::device::Block block = qv::device::GetModelName(printer)) {
      model.assign(block.As<const WCHAR>(), block.size / sizeof(WCHAR));
      model = std::u16string(qv::text::View(model.c_str()));
    }
  }
  quill.SetModel(model.c_str());
  quill.SetSerialNumber(pdev.wszDeviceSerial);
  quill.SetCount(count);
  quill.Report();
}

}  // namespace qv::hooks
