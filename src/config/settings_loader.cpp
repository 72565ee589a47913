// The four loaders EnablePDEV runs and the managed-printer policy.
#include "config/settings_loader.h"

namespace qv::config {

void LoadXmlManualDuplexItems(DEVOBJ* /*pdevobj*/, OEMDevMode* /*devMode*/) {}

void LoadDevModeDeviceFacts(DEVOBJ* /*pdevobj*/, OEMDevMode* /*devMode*/) {}

void LoadDeviceFlags(DEVOBJ* /*pdevobj*/) {}

OEMPDev* LoadSettings(DEVOBJ* /*pdevobj*/, GDIINFO* /*gdiInfo*/, DEVINFO* /*devInfo*/,
                      const DRVENABLEDATA* /*coreEnableData*/, OEMDevMode* /*devMode*/) {
  return nullptr;
}

bool ApplyManagedPolicy(DEVOBJ* /*pdevobj*/, OEMDevMode* /*devMode*/) { return false; }

}  // namespace qv::config
