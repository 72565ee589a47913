#include "inject/device_facts.h"

#include "device/printer_identity.h"
#include "device_state/core_services.h"
#include "platform/text/case.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::inject {

int PortClassOf(DEVOBJ* pdevobj) {
  if (pdevobj == nullptr || pdevobj->hPrinter == nullptr) return kPortOther;
  return qv::device::GetPortTypeCode(pdevobj->hPrinter);
}

std::optional<std::u16string> FeatureOption(DEVOBJ* pdevobj, const WCHAR* keyword) {
  WCHAR option[kFeatureOptionUnits];
  char answer[kFeatureAnswerBytes];
  if (GetFeatureSetting(pdevobj, keyword, option, answer) != 1 || option[0] == 0) return std::nullopt;
  return std::u16string(option);
}

bool OptionIs(const std::optional<std::u16string>& option, std::u16string_view expected) {
  return option.has_value() && qv::text::EqualsNoCase(*option, expected);
}

bool IsWatermarkPage(DEVOBJ* pdevobj, const OEMDevMode* devmode) {
  const OEMPDev* pdev = PDevOf(pdevobj);
  if (pdev == nullptr || devmode == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  // An empty text is no watermark: no text would be captured, and the procedures would replay
  // strings the printer never stored.
  return devmode->wmEnabled == 1 && devmode->wmText[0] != 0 && pdev->sPageKind != 0 && pdev->iSpoolDatatype == 1 &&
         pdev->dwDocPageCount != 0 && pdev->dwPageNumber <= pdev->dwDocPageCount;
}

}  // namespace qv::inject
