#include "inject/pjl_header.h"

#include <iterator>

#include "config/common.h"
#include "config/components.h"
#include "config/preset_store.h"
#include "config/ui_string.h"
#include "device/printer_identity.h"
#include "device/user_name.h"
#include "inject/compact_date.h"
#include "inject/device_facts.h"
#include "job_names/pjl_text_filter.h"
#include "inject/outside_text.h"
#include "inject/pjl_text.h"
#include "inject/pjl_user_name.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::inject {

namespace {

constexpr UINT kDefaultUserNameString = 174;

// The localized name of a user whose name the filter emptied, itself filtered; "UNTITLED" when
// the resource component has none that survives the filter.
std::u16string DefaultUserName(HANDLE printer, DWORD encodingIndex) {
  qv::config::CQVRenderCommon common;
  qv::config::LoadResourceComponent(common, printer);
  WCHAR text[qv::config::kUiStringUnits] = {};
  if (common.resourceComponent != nullptr &&
      qv::config::LoadUiString(common.resourceComponent, kDefaultUserNameString, text) > 0) {
    std::u16string name = FilteredPjlText(BoundedText(text, qv::config::kUiStringUnits), encodingIndex);
    if (!name.empty()) return name;
  }
  return u"UNTITLED";
}

}  // namespace

void WriteUEL(DEVOBJ* pdevobj, IPrintOemDriverPS* helper) {
  Fragment<1000> line;
  line.Append("\x1b%-12345X");
  WriteThroughHelper(helper, pdevobj, line);
}

std::optional<std::string> FormatPJLUserName(IPrintOemDriverPS* /*helper*/, OEMPDev* pdev, const WCHAR* userName,
                                             HANDLE printer) {
  if (pdev == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  std::u16string name;
  if (!qv::device::ReadStoredNetworkUserName(name)) {
    if (userName == nullptr) return std::nullopt;
    name = userName;
  }
  return PjlUserNameOrDefault(*pdev, name, printer);
}

std::optional<std::string> PjlUserNameOrDefault(const OEMPDev& pdev, std::u16string_view userName, HANDLE printer) {
  std::u16string name = FilteredPjlText(userName, pdev.iPJLEncoding);
  if (name.empty() && printer != nullptr) name = DefaultUserName(printer, pdev.iPJLEncoding);
  return Utf8Of(name);
}

int FormatJobNameLine(OEMPDev* pdev, Fragment<1000>& line) {
  if (pdev == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  // The name is filtered where it is kept, so later lines see the same text.
  pdev->wszDocName[kDocNameUnits - 1] = 0;
  if (FilterPJLText(pdev->wszDocName, PjlEncodingName(pdev->iPJLEncoding)) && pdev->wszDocName[0] == 0) {
    const std::u16string_view unknown = u"Unknown";
    unknown.copy(pdev->wszDocName, unknown.size());
    pdev->wszDocName[unknown.size()] = 0;
  }
  const std::optional<std::string> name = Utf8Of(pdev->wszDocName);
  if (!name) return 0;
  return AppendWhole(line, {"@PJL JOB NAME=\"", *name, "\"\n"}) ? 1 : 0;
}

void FormatStringCodeSet(Fragment<1000>& line) { line.Append("@PJL SET STRINGCODESET=UTF8\n"); }

bool IsDeviceInfoEnabled(DEVOBJ* pdevobj) { return OptionIs(FeatureOption(pdevobj, u"QVBornOnDate"), u"QVBOD"); }

int FormatDeviceInfo(OEMPDev* pdev, DEVOBJ* pdevobj, Fragment<1000>& line) {
  if (pdev == nullptr || pdevobj == nullptr || pdevobj->hPrinter == nullptr) return 0;
  const JobRecord job(pdevobj->hPrinter, pdev->dwJobId);
  if (!job) return 0;
  std::string digits;
  AppendCompactDateTime(digits, job->Submitted);
  // Each digit as the two hex digits of its ASCII code.
  std::string hex;
  for (const char digit : digits) {
    hex += '3';
    hex += digit;
  }
  return AppendWhole(line, {"@PJL DMINFO ASCIIHEX=\"0400040101020D10100115", hex, "\"\n"}) ? 1 : 0;
}

bool IsJobNameOverride(DEVOBJ* pdevobj) { return OptionIs(FeatureOption(pdevobj, u"QVJobByJobOverride"), u"JBJO"); }

int FormatUserNameLine(IPrintOemDriverPS* helper, OEMPDev* pdev, DEVOBJ* pdevobj, OEMDevMode* devmode,
                       Fragment<1000>& line) {
  if (pdev == nullptr || devmode == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  if (devmode->retentionInstalled > 1 || (devmode->retentionInstalled == 1 && devmode->jobStorageMode != 0)) return 0;
  const HANDLE printer = pdevobj != nullptr ? pdevobj->hPrinter : nullptr;
  std::optional<std::string> name;
  if (const JobRecord job(printer, pdev->dwJobId); job && job->pUserName != nullptr)
    name = FormatPJLUserName(helper, pdev, job->pUserName, printer);
  if (!name || name->empty())
    name = PjlValueText(BoundedText(pdev->wszJobUserName, kJobUserNameUnits), pdev->iPJLEncoding);
  if (!name) return 0;
  return AppendWhole(line, {"@PJL SET USERNAME=\"", *name, "\"\n"}) ? 1 : 0;
}

void WriteJobNameOverride(IPrintOemDriverPS* helper, DEVOBJ* pdevobj, OEMDevMode* devmode) {
  OEMPDev* pdev = PDevOf(pdevobj);
  if (pdev == nullptr || devmode == nullptr) return;
  Fragment<1000> buffer;
  if (!FormatUserNameLine(helper, pdev, pdevobj, devmode, buffer)) return;
  if (devmode->jobRetentionInstalled == 0 || devmode->jobStorageMode == 0) {
    const std::optional<std::string> document =
        PjlValueText(BoundedText(pdev->wszDocName, kDocNameUnits), pdev->iPJLEncoding);
    if (document) AppendWhole(buffer, {"@PJL SET JOBNAME=\"", *document, "\"\n"});
  }
  WriteThroughHelper(helper, pdevobj, buffer);
}

void WriteManualDuplex(DEVOBJ* pdevobj) {
  OEMPDev* pdev = PDevOf(pdevobj);
  if (pdev == nullptr) return;
  Fragment<1000> line;
  line.Append("@PJL SET MANUALDUPLEX=ON\n");
  WriteThroughHelper(pdev->pOEMHelp, pdevobj, line);
}

void WriteColorPlanes(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMDevMode* devmode) {
  if (devmode == nullptr || devmode->colorMode != 2 || devmode->grayscale != 1) return;
  Fragment<1000> lines;
  lines.Append("@PJL SET PLANESINUSE=1\n@PJL SET GRAYSCALE=COMPOSITE\n");
  WriteThroughHelper(helper, pdevobj, lines);
}

void WriteMediaWidthSensor(DEVOBJ* pdevobj) {
  OEMPDev* pdev = PDevOf(pdevobj);
  if (pdev == nullptr) return;
  const std::optional<std::u16string> option = FeatureOption(pdevobj, u"QVMediaWidthSensor");
  if (!option) return;
  // Wider than 215.9 mm (a letter sheet) in tenths of a millimetre.
  const bool wide = pdevobj->pPublicDM != nullptr && static_cast<SHORT>(pdevobj->pPublicDM->dmPaperWidth) > 2159;
  Fragment<1000> line;
  line.Append(OptionIs(option, u"True") && wide ? "@PJL MEDIAWIDTHSENSOR=ON\n" : "@PJL MEDIAWIDTHSENSOR=OFF\n");
  WriteThroughHelper(pdev->pOEMHelp, pdevobj, line);
}

void WriteMultiPage(DEVOBJ* pdevobj) {
  OEMPDev* pdev = PDevOf(pdevobj);
  if (pdev == nullptr) return;
  Fragment<1000> line;
  line.Append(pdev->bMultiPageJob ? "@PJL SET MULTIPAGE=TRUE\n" : "@PJL SET MULTIPAGE=FALSE\n");
  WriteThroughHelper(pdev->pOEMHelp, pdevobj, line);
}

void WritePresetPJL(DEVOBJ* pdevobj, OEMDevMode* devmode) {
  OEMPDev* pdev = PDevOf(pdevobj);
  if (pdev == nullptr || devmode == nullptr || pdevobj->hPrinter == nullptr) return;
  const std::optional<std::u16string> printerName = qv::device::GetPrinterNameCopy(pdevobj->hPrinter);
  if (!printerName) return;
  qv::config::PresetStore store;
  if (!qv::config::BuildPresetKeyPath(store, printerName->c_str())) return;
  const std::u16string preset(BoundedText(devmode->presetName, std::size(devmode->presetName)));
  DWORD size = 0;
  if (!qv::config::ReadPresetPJL(store, preset.c_str(), nullptr, &size) || size == 0) return;
  // The user's own stored PJL block: sent as stored, in one write.
  std::string bytes(size, '\0');
  if (!qv::config::ReadPresetPJL(store, preset.c_str(), reinterpret_cast<BYTE*>(bytes.data()), &size)) return;
  WriteThroughHelper(pdev->pOEMHelp, pdevobj, std::string_view(bytes.data(), size));
}

}  // namespace qv::inject
