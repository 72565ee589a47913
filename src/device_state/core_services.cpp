#include "device_state/core_services.h"

#include <cstring>

#include "devmode/devmode_zlib.h"
#include "device_state/oem_pdev.h"
#include "platform/text/codepage.h"

namespace {

// The core driver reads the private device mode in its stored form; one left expanded by an
// earlier step is packed in place (the expanded buffer is larger than the stored form).
void PackExpandedPrivateDevMode(DEVOBJ* pdevobj) {
  auto* header = static_cast<OEMDevMode*>(pdevobj->pOEMDM);
  if (header == nullptr || header->dwSignature != kOEMDevModeSignature) return;
  DevModeZLIB zlib;
  if (BYTE* stored = zlib.Compress(header)) std::memcpy(header, stored, kOEMDevModeStoredSize);
}

}  // namespace

int GetFeatureSetting(DEVOBJ* pdevobj, const WCHAR* keyword, WCHAR option[kFeatureOptionUnits],
                      char answer[kFeatureAnswerBytes]) {
  if (option != nullptr) option[0] = 0;
  if (answer != nullptr) std::memset(answer, 0, kFeatureAnswerBytes);
  if (pdevobj == nullptr || keyword == nullptr || option == nullptr || answer == nullptr) return -1;
  auto* pdev = static_cast<OEMPDev*>(pdevobj->pdevOEM);
  if (pdev == nullptr || pdev->pOEMHelp == nullptr) return -1;

  char feature[kFeatureAnswerBytes] = {};
  if (WideCharToMultiByte(CP_ACP, 0, keyword, -1, feature, sizeof feature - 1, nullptr, nullptr) == 0)
    return -1;
  PackExpandedPrivateDevMode(pdevobj);

  DWORD needed = 0;
  DWORD options = 0;
  pdev->pOEMHelp->DrvGetDriverSetting(pdevobj, feature, answer, kFeatureAnswerBytes, &needed, &options);
  answer[kFeatureAnswerBytes - 1] = 0;
  if (answer[0] == 0) return -1;
  // 255 bytes never need more than 255 units, so the conversion cannot run out of room.
  if (MultiByteToWideChar(CP_ACP, 0, answer, -1, option, kFeatureOptionUnits) == 0) option[0] = 0;
  return 1;
}
