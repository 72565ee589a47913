// The document hooks' links to the preview application and the usage report.
#pragma once

#include "devmode/oem_devmode.h"
#include "device_state/oem_pdev.h"
#include "platform/ddk/devmode.h"

namespace qv::hooks {

// Starts the preview application for the document with its nine options; failures are logged
// and leave no session.
void StartPreview(OEMPDev& pdev, const DEVMODEW& publicDM, const OEMDevMode& dm, const WCHAR* printerName,
                  const WCHAR* documentName);
// Ends and releases the session, if one runs.
void EndPreview(OEMPDev& pdev) noexcept;
// Sends the usage report (application, model, serial number, count) when the usage component
// can be had.
void SendUsageReport(HANDLE printer, const OEMPDev& pdev, const OEMDevMode& dm, DWORD count);

}  // namespace qv::hooks
