#include "dispatch/dispatcher.h"

#include <optional>
#include <string>

#include "config/job_storage.h"
#include "config/storage_facts.h"
#include "device_state/carried_fields.h"
#include "inject/accounting.h"
#include "inject/device_facts.h"
#include "inject/fragment.h"
#include "inject/job_storage.h"
#include "inject/nup_prolog.h"
#include "inject/page_device.h"
#include "inject/pjl_header.h"
#include "watermark/definitions.h"
#include "watermark/placement.h"

namespace qv::inject {
namespace {

// The job is spooled through the print processor to a port that is not a file. The port is
// asked of the spooler, so it is asked last and only where the answer matters.
bool SpooledToDevicePort(DEVOBJ* pdevobj, const OEMDevMode& dm) {
  return dm.spoolPath == 3 && PortClassOf(pdevobj) != kPortFile;
}

// Separator pages between the sheets of an N-up job spooled through the print processor, on
// any port but a file.
bool SeparatorNupApplies(DEVOBJ* pdevobj, const OEMDevMode& dm) {
  return PagesPerSheet(dm.pagesPerSheet) != 1 && dm.booklet == 0 && dm.separatorPage != 0 &&
         SpooledToDevicePort(pdevobj, dm);
}

bool StorageMayBeWritten(DEVOBJ* pdevobj, OEMDevMode& dm) {
  qv::config::RefreshStorageFacts(pdevobj, &dm);
  return dm.jobRetentionInstalled != 0 && qv::config::IsJobStorageAllowed(dm);
}

void BeginStream(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMPDev& pdev, OEMDevMode& dm) {
  if (dm.outputMode != 2) {
    WriteUEL(pdevobj, helper);
    if (pdev.iJobAccountingMode != 0) {
      Fragment<1000> line;
      if (FormatJobNameLine(&pdev, line)) WriteThroughHelper(helper, pdevobj, line);
      if (pdev.iPJLEncoding == 1 || pdev.iPJLEncoding == 4) {
        Fragment<1000> codeSet;
        FormatStringCodeSet(codeSet);
        WriteThroughHelper(helper, pdevobj, codeSet);
      }
    }
    WriteDriverComments(pdevobj, helper, &dm);
    if (pdev.iJobAccountingMode != 0) {
      if (pdevobj->hPrinter != nullptr) {
        Fragment<1000> text;
        if (FormatAccountingAttributes(helper, &pdev, pdevobj, &dm, text)) WriteThroughHelper(helper, pdevobj, text);
      }
      if (pdev.iJobAccountingMode == 4 || pdev.iJobAccountingMode == 5) {
        if (const auto groups = FormatGroupLines(&pdev, pdevobj)) WriteThroughHelper(helper, pdevobj, *groups);
      }
    }
    if (IsDeviceInfoEnabled(pdevobj)) {
      Fragment<1000> line;
      if (FormatDeviceInfo(&pdev, pdevobj, line)) WriteThroughHelper(helper, pdevobj, line);
    }
    if (StorageMayBeWritten(pdevobj, dm)) WriteJobStorage(pdevobj, &dm);
    if (IsJobNameOverride(pdevobj)) WriteJobNameOverride(helper, pdevobj, &dm);
    if (dm.manualDuplex == 1 || pdev.bManualDuplexForMedia == 1) WriteManualDuplex(pdevobj);
    if (const auto option = FeatureOption(pdevobj, u"QVSendPJLUsageCmd")) {
      if (const auto usage = FormatUsage(helper, &pdev, &dm, pdevobj->pPublicDM, pdevobj->hPrinter, option->c_str())) {
        WriteThroughDevice(pdevobj, *usage);
      }
    }
    WriteColorPlanes(pdevobj, helper, &dm);
    WriteMediaWidthSensor(pdevobj);
    if (pdev.bSpeedMech == 1 && pdev.bSimplexJob == 1) WriteMultiPage(pdevobj);
    if (SpooledToDevicePort(pdevobj, dm)) {
      WriteThroughHelper(helper, pdevobj,
                         dm.separatorPage != 0 ? "@PJL SET SEPARATORPAGE=ON\n" : "@PJL SET SEPARATORPAGE=OFF\n");
    }
  }
  if (dm.presetName[0] != 0) WritePresetPJL(pdevobj, &dm);
}

void PsAdobe(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMDevMode& dm) {
  if (StorageMayBeWritten(pdevobj, dm)) WriteDocumentHeader(pdevobj, helper, &dm);
}

void BeginSetup(DEVOBJ* pdevobj, OEMPDev& pdev, OEMDevMode& dm) {
  pdev.dwMediaType = pdevobj->pPublicDM->dmMediaType;
  WriteMediaType(pdevobj);
  if (dm.outputMode != 2) WriteStapleOrientation(pdevobj, &dm);
  if (pdev.bPlotvaneClass) {
    WriteScaleValue(pdevobj, &dm);
    WriteCustomPageSize(pdevobj, &dm);
  }
  if (dm.shiftFront != 0 || dm.shiftBack != 0 || dm.shiftReduceToFit != 0) WriteImageShift(pdevobj, &dm);
  if (FeatureOption(pdevobj, u"QVSilverFoldAdjustments")) WriteFoldAdjustments(pdevobj, &dm);
}

// Asks the page device for the number of copies: the job is sent once per copy when it is
// captured, so each pass prints one.
constexpr const char* kCopiesBlock[] = {
    "featurebegin{\r\n",
    "%%BeginNonPPDFeature: NumCopies 1\r\n",
    "1  /languagelevel where {pop languagelevel}{1} ifelse\r\n",
    "2 ge { 1 dict dup /NumCopies 4 -1 roll put setpagedevice }{ userdict /#copies 3 -1 roll put } ifelse\r\n",
    "%%EndNonPPDFeature\r\n",
    "}featurecleanup\r\n",
};

void EndSetup(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMPDev& pdev, OEMDevMode& dm) {
  if (pdev.bCaptureToFile) {
    for (const char* piece : kCopiesBlock) WriteThroughHelper(helper, pdevobj, piece);
  }
  if (dm.pageBorders == 0 && dm.booklet == 0 && dm.pagesPerSheet != 1) {
    WriteThroughHelper(helper, pdevobj, "/framenup F d\r\n");
  }
  ApplyFinishingOrientation(pdevobj, &dm);
  if (dm.printerModel == 4 && pdevobj->pPublicDM->dmOrientation == DMORIENT_LANDSCAPE) WriteTumble(pdevobj);
  WriteDuplex(pdevobj, &dm);
  if (IsPageRotated180(pdevobj, &dm)) WriteNupDefinition(pdevobj, &dm);
  WriteCanonCollate(pdevobj);
  if (SeparatorNupApplies(pdevobj, dm)) WriteThroughHelper(helper, pdevobj, "/sepnup 10 def \r\n");
}

bool BeginPageSetup(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMPDev& pdev, OEMDevMode& dm) {
  bool handled = true;
  if (pdev.bSpeedMech == 1 && pdev.bSimplexJob == 1) WriteLastPageFlag(pdevobj);
  if (pdevobj->pPublicDM->dmMediaType != pdev.dwMediaType) {
    WriteMediaType(pdevobj);
    pdev.dwMediaType = pdevobj->pPublicDM->dmMediaType;
  }
  if (dm.pageBorders == 1 && pdev.iSpoolDatatype == 1) handled = WriteNupFrame(pdevobj, helper, &dm) != 0;
  if (IsWatermarkPage(pdevobj, &dm) && dm.outputMode != 2) {
    handled = qv::watermark::WriteWatermarkDefinitions(pdevobj, helper, &dm) != 0;
  }
  return handled;
}

void EndPageSetup(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMPDev& pdev, OEMDevMode& dm) {
  if (IsPageRotated180(pdevobj, &dm)) {
    WritePageRotation(pdevobj, &dm);
    pdev.dwEndPageSetupCount += 1;
  }
  if (SeparatorNupApplies(pdevobj, dm)) WriteThroughHelper(helper, pdevobj, "/sepnup 12 def \r\n");
}

void ShowPage(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMPDev& pdev, OEMDevMode& dm) {
  if (IsWatermarkPage(pdevobj, &dm) && dm.outputMode != 2) {
    qv::watermark::WriteWatermarkInvocation(pdevobj, helper, &dm);
    pdev.dwPageCount += 1;
  }
  pdev.dwShowPageCount += 1;
  qv::frame::ClearPageRecord(pdev);
}

}  // namespace

bool DispatchInjection(DEVOBJ* pdevobj, DWORD index, IPrintOemDriverPS* helper) {
  OEMPDev* pdev = PDevOf(pdevobj);
  if (pdev == nullptr || pdevobj->pPublicDM == nullptr || pdev->pDM == nullptr) return false;
  OEMDevMode& dm = *pdev->pDM;
  switch (index) {
    case PSINJECT_BEGINSTREAM:
      BeginStream(pdevobj, helper, *pdev, dm);
      return true;
    case PSINJECT_PSADOBE:
      PsAdobe(pdevobj, helper, dm);
      return true;
    case PSINJECT_BEGINSETUP:
      BeginSetup(pdevobj, *pdev, dm);
      return true;
    case PSINJECT_ENDSETUP:
      EndSetup(pdevobj, helper, *pdev, dm);
      return true;
    case PSINJECT_BEGINPAGESETUP:
      return BeginPageSetup(pdevobj, helper, *pdev, dm);
    case PSINJECT_ENDPAGESETUP:
      EndPageSetup(pdevobj, helper, *pdev, dm);
      return true;
    case PSINJECT_SHOWPAGE:
      ShowPage(pdevobj, helper, *pdev, dm);
      return true;
    default:
      return false;
  }
}

}  // namespace qv::inject
