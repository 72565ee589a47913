// The settings loader: fills a device's OEMPDev and completes its working private device mode
// from the core driver's feature options, the printer's data and, for managed printers, the
// XML configuration, and adjusts the core driver's GDIINFO and DEVINFO. EnablePDEV runs the
// four loaders in this order: LoadXmlManualDuplexItems, LoadDevModeDeviceFacts,
// LoadDeviceFlags, LoadSettings. The checks below them run again later in the job.
//
// A device without its OEMPDev, or a call without a device mode, does nothing (the last error
// becomes ERROR_INVALID_DATA where noted). A feature the core driver does not report counts as
// absent and a printer-data value that cannot be read as 0.
#pragma once

#include "config/loader_context.h"
#include "devmode/oem_devmode.h"
#include "device_state/oem_pdev.h"
#include "platform/ddk/driver_objects.h"

namespace qv::config {

void LoadXmlManualDuplexItems(DEVOBJ* pdevobj, OEMDevMode* devMode);
void LoadDevModeDeviceFacts(DEVOBJ* pdevobj, OEMDevMode* devMode);
void LoadDeviceFlags(DEVOBJ* pdevobj);
// Everything else, ending with the copy of devMode into the record. The record, or null
// (last error ERROR_INVALID_DATA) when the device has no public device mode.
OEMPDev* LoadSettings(DEVOBJ* pdevobj, GDIINFO* gdiInfo, DEVINFO* devInfo,
                      const DRVENABLEDATA* coreEnableData, OEMDevMode* devMode);

// The four loaders in their order inside one SettingsLoadScope, so every feature and
// printer-data value is asked once: what EnablePDEV calls. The result of LoadSettings.
OEMPDev* RunSettingsLoaders(DEVOBJ* pdevobj, GDIINFO* gdiInfo, DEVINFO* devInfo,
                            const DRVENABLEDATA* coreEnableData, OEMDevMode* devMode);

// Managed-printer policy (forced grey, job retention off); true when devMode changed.
bool ApplyManagedPolicy(DEVOBJ* pdevobj, OEMDevMode* devMode);

}  // namespace qv::config
