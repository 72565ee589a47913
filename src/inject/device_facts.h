// Facts about the device and the job that several writers of the job stream share: the device
// state behind a device object, the pages-per-sheet count, the port class, printer features,
// and whether the current page carries a watermark.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "devmode/oem_devmode.h"
#include "devmode/value_tables.h"
#include "device_state/oem_pdev.h"
#include "platform/ddk/driver_objects.h"
#include "platform/win/types.h"

namespace qv::inject {

// The plug-in's device state of the device object, or null.
inline OEMPDev* PDevOf(DEVOBJ* pdevobj) {
  return pdevobj != nullptr ? static_cast<OEMPDev*>(pdevobj->pdevOEM) : nullptr;
}

// Pages per sheet of the device mode's pagesPerSheet code: 2 gives 2, 3 gives 4, 4 gives 6,
// 5 gives 9, 6 and 7 give 16, any other code 1.
inline int PagesPerSheet(DWORD code) { return ::NupPlacementPages(code); }
// Whether the N-up turns the page by a quarter (2 or 6 pages per sheet).
inline bool IsRotatingNup(int pagesPerSheet) { return pagesPerSheet == 2 || pagesPerSheet == 6; }

// Port classes of the printer's port.
enum PortClass : int {
  kPortOther = 0,   // 1 to 3: "LPT1:" to "LPT3:"
  kPortUsb = 4,
  kPortDot4 = 5,
  kPortFile = 6,    // "FILE:"
  kPortDrivePath = 8,
};
// The class of the device's printer's port; 0 without a printer or port.
int PortClassOf(DEVOBJ* pdevobj);

// The selected option of a printer feature, asked of the core driver; nullopt when the feature
// is unknown (no answer, an empty answer or no device state).
std::optional<std::u16string> FeatureOption(DEVOBJ* pdevobj, const WCHAR* keyword);
// Whether the option is there and equals `expected` without regard to case.
bool OptionIs(const std::optional<std::u16string>& option, std::u16string_view expected);

// The watermark predicate: the device mode's wmEnabled is 1 and its wmText is not empty, the
// page record describes a page (sPageKind not 0) of a job that is not spooled raw
// (iSpoolDatatype 1), the document's page count is known and the page number does not pass it.
// False with last error 13 without a device object, device mode or device state.
bool IsWatermarkPage(DEVOBJ* pdevobj, const OEMDevMode* devmode);

}  // namespace qv::inject
