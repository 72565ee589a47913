// The four loaders EnablePDEV runs and the managed-printer policy.
#include "config/settings_loader.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "config/app_flags.h"
#include "config/environment_queries.h"
#include "config/feature_options.h"
#include "config/loader_context.h"
#include "config/manual_duplex_checks.h"
#include "config/margins.h"
#include "config/print_processor.h"
#include "config/xml_config.h"
#include "device/printer_identity.h"
#include "device/spooler_query.h"
#include "devmode/value_tables.h"
#include "job_names/secure_print_available.h"
#include "platform/text/wide.h"
#include "platform/win/last_error.h"

namespace qv::config {

namespace {

OEMPDev* RecordOf(DEVOBJ* pdevobj) { return pdevobj ? static_cast<OEMPDev*>(pdevobj->pdevOEM) : nullptr; }

// The managed printer's XML configuration, when "QVXMLFileUsed" names one that applies and it
// loads; null otherwise.
CQVXmlParserCommon* ManagedXml(LoaderContext& context) {
  const std::u16string* option = context.Feature(u"QVXMLFileUsed");
  std::u16string path;
  if (option == nullptr || XmlConfigurationFile(context, *option, &path) == 0) return nullptr;
  return context.XmlParser(path);
}

// The items of a section for the printer's model; freed when the holder goes. A configuration
// that is missing or did not load (null) answers no item, as a model without a group does.
struct XmlItems {
  XmlItem** items = nullptr;
  int count = 0;
  bool found = false;
  XmlItems(CQVXmlParserCommon* xml, const std::u16string& model, const WCHAR* section) {
    if (xml == nullptr) return;
    std::u16string copy = model;  // the query upper-cases it in place
    found = xml->QueryItems(section, copy.data(), &items, &count) && count > 0;
  }
  ~XmlItems() { FreeXmlItems(items, count); }
  XmlItems(const XmlItems&) = delete;
  XmlItems& operator=(const XmlItems&) = delete;
  const XmlItem* Named(std::u16string_view name) const {
    for (int i = 0; i < count; ++i)
      if (items[i] != nullptr && items[i]->name != nullptr && SameText(items[i]->name, name)) return items[i];
    return nullptr;
  }
};

// The parts of text between "_" separators.
std::u16string Part(std::u16string_view text, int index) {
  for (int i = 0; i < index; ++i) {
    const std::size_t sep = text.find(u'_');
    if (sep == std::u16string_view::npos) return {};
    text.remove_prefix(sep + 1);
  }
  return std::u16string(text.substr(0, text.find(u'_')));
}

LONG PartNumber(std::u16string_view text, int index) {
  std::string narrow;
  for (char16_t c : Part(text, index).substr(0, 32)) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return static_cast<LONG>(std::strtol(narrow.c_str(), nullptr, 10));
}

// The output names of the dialog items, by pair within a group.
constexpr std::u16string_view kDuplexOutputs[] = {u"FACEDOWN-NOROTATE", u"FACEDOWN-ROTATE", u"FACEUP-NOROTATE",
                                                  u"FACEUP-ROTATE"};

void StoreDialogItem(OEMDevMode& devMode, std::u16string_view key, std::u16string_view value) {
  const LONG group = PartNumber(key, 1);
  if (group < 1 || group > 3) return;
  const std::u16string output = Part(key, 2);
  for (int pair = 0; pair < 4; ++pair) {
    if (!SameText(output, kDuplexOutputs[pair])) continue;
    devMode.manualDuplexOffsets[(group - 1) * 8 + pair * 2] = PartNumber(value, 1);
    devMode.manualDuplexOffsets[(group - 1) * 8 + pair * 2 + 1] = PartNumber(value, 3);
    return;
  }
}

void SetDevModeTable(LoaderContext& context, DWORD& field, std::u16string_view feature,
                     std::span<const std::string_view> table) {
  if (field != 0) return;
  DWORD index = 0;
  if (FeatureOptionIndex(context, feature, table.data(), static_cast<int>(table.size()), &index)) field = index;
}

// printProcessorType and spoolPath from the printer's level-2 record.
void ReadPrintProcessor(HANDLE printer, OEMDevMode& devMode) {
  if (printer != nullptr) {
    qv::device::Block info = qv::device::QueryPrinterInfo(printer, 2);
    if (info) {
      const auto* record = info.As<PRINTER_INFO_2W>();
      WCHAR processor[256] = {};
      qv::text::CopyBounded(processor, 256, record->pPrintProcessor);
      WCHAR withExtension[256] = {};
      qv::text::CopyBounded(withExtension, 256, processor);
      qv::text::AppendBounded(withExtension, 256, u".dll");
      devMode.printProcessorType = static_cast<DWORD>(ClassifyPrintProcessor(printer, withExtension));

      WCHAR port[256] = {};
      qv::text::CopyBounded(port, 256, record->pPortName);
      CharUpperW(port);
      constexpr DWORD kQueued = 0x2, kRawOnly = 0x1000;
      if (qv::text::Contains(port, u"FILE:") || (devMode.appFlags & kAppFlagRawSpoolPath) != 0 ||
          (record->Attributes & (kQueued | kRawOnly)) != 0 || devMode.printProcessorType == kOtherPrintProcessor ||
          CountPrintProcessorDatatypes(record->pServerName, processor) == 1)
        devMode.spoolPath = 1;
      else
        devMode.spoolPath = devMode.printProcessorType == kSystemPrintProcessor ? 2 : 3;
    }
  }
  if (devMode.forceOwnProcessor == 1) {
    devMode.printProcessorType = kMakerPrintProcessor;
    devMode.spoolPath = 3;
  }
}

void ApplyPolicy(LoaderContext& context, OEMDevMode& devMode, bool& changed) {
  DEVMODEW* publicDM = context.Device() ? context.Device()->pPublicDM : nullptr;
  const DWORD color = context.PrinterNumber(u"HalcDisableColor");
  if ((color & 0xFFFF) != 0) {
    devMode.grayscale = 1;
    devMode.color = 1;
    if (publicDM) publicDM->dmColor = 1;
    changed = true;
  } else if (devMode.grayscale == 1 && color > 0xFFFF) {
    devMode.grayscale = 0;
    devMode.color = 2;
    if (publicDM) publicDM->dmColor = 2;
    changed = true;
  }
  if (devMode.jobStorageMode != 0 && context.PrinterNumber(u"HalcDisableJobRetention") != 0) {
    devMode.jobRetentionInstalled = 0;
    changed = true;
  }
}

void LoadManualDuplexDialogSettings(LoaderContext& context, OEMPDev& pdev) {
  if (!context.IsHalcyonPrinter()) {
    pdev.bMapManualFeedToTray1 = context.IsTrue(u"QVMapManualFeedToTray1");
    pdev.bManualDuplexDialogModal = context.Is(u"QVManualDuplexDialogModel", u"Modal");
    pdev.bManualDuplexEvenFirst = !context.Is(u"QVManualDuplexPageOrder", u"OddPagesFirst");
    if (context.Exists(u"QVManualDuplexPageRotate"))
      pdev.bManualDuplexUserRotate = context.Is(u"QVManualDuplexPageRotate", u"UserRotate");
    else
      pdev.bManualDuplexUserRotate = !context.Exists(u"QVOrientRotate180");
    return;
  }
  const std::u16string& model = context.ModelName();
  if (model.empty()) return;
  // Without a usable file the items are simply absent: each value takes its no-item answer.
  XmlItems items(ManagedXml(context), model, u"ManualDuplex");
  auto itemIs = [&](std::u16string_view name, std::u16string_view option) {
    const XmlItem* item = items.Named(name);
    return item != nullptr && item->defaultValue != nullptr && SameText(item->defaultValue, option);
  };
  pdev.bMapManualFeedToTray1 = itemIs(u"QVMapManualFeedToTray1", u"TRUE");
  pdev.bManualDuplexDialogModal = itemIs(u"QVManualDuplexDialogModel", u"Modal");
  pdev.bManualDuplexEvenFirst = !itemIs(u"QVManualDuplexPageOrder", u"OddPagesFirst");
  if (items.Named(u"QVManualDuplexPageRotate") != nullptr)
    pdev.bManualDuplexUserRotate = itemIs(u"QVManualDuplexPageRotate", u"UserRotate");
  else
    pdev.bManualDuplexUserRotate = !context.Exists(u"QVOrientRotate180");
}

void SetCaps(FLONG& caps, FLONG bit, bool on) { caps = on ? (caps | bit) : (caps & ~bit); }

bool IsLocalPortKind(HANDLE printer) { return printer != nullptr && qv::device::GetPortTypeCode(printer) != 0; }

void LoadMargins(LoaderContext& context, OEMPDev& pdev, GDIINFO& gdi, const DEVMODEW& publicDM,
                 const OEMDevMode& devMode) {
  const MarginFeatures features{context.IsTrue(u"QVEmulateZentrixMargins"), context.IsTrue(u"QVSymmetricMargins"),
                                context.IsTrue(u"QVAutoDuplexScaling")};
  const bool simplexJob = publicDM.dmDuplex == DMDUP_SIMPLEX && devMode.manualDuplex == 0;
  ApplyMarginRules(pdev, gdi, simplexJob, features, [&]() -> std::optional<POINTL> {
    const std::u16string* option = context.Feature(u"QVXMLFileUsed");
    std::u16string path;
    if (option == nullptr || !FindXmlDriverFile(context.Printer(), *option, true, &path)) return std::nullopt;
    CQVXmlParserCommon* xml = context.XmlParser(path);
    if (xml == nullptr) return std::nullopt;
    return XmlMarginOffset(*xml, publicDM, gdi);
  });
}

void LoadCustomRange(LoaderContext& context, OEMPDev& pdev) {
  const std::u16string* range = context.Feature(u"ActualCustomRange");
  if (range == nullptr) return;
  const std::u16string_view text(*range);
  const std::size_t sep = text.find(u'_');
  auto number = [](std::u16string_view part) {
    std::string narrow;
    for (char16_t c : part.substr(0, 255)) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return static_cast<LONG>(std::strtol(narrow.c_str(), nullptr, 10));
  };
  pdev.iCustomRangeMin = number(text.substr(0, sep));
  pdev.iCustomRangeMax = sep == std::u16string_view::npos ? 0 : number(text.substr(sep + 1));
}

}  // namespace

void LoadXmlManualDuplexItems(DEVOBJ* pdevobj, OEMDevMode* devMode) {
  OEMPDev* pdev = RecordOf(pdevobj);
  if (pdev == nullptr) return;
  ContextFor context(pdevobj);
  const std::u16string* option = context->Feature(u"QVXMLFileUsed");
  if (option == nullptr) return;
  if (devMode == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  std::u16string path;
  if (XmlConfigurationFile(*context, *option, &path) == 0) return;
  // A file that applies but does not load (damaged, not the product's) holds no group for the
  // model either: manual duplex is switched off as for a model the file does not list.
  CQVXmlParserCommon* xml = context->XmlParser(path);
  const std::u16string& model = context->ModelName();

  if (!XmlItems(xml, model, u"ManualDuplex").found) {
    devMode->manualDuplex = 0;
    devMode->manualDuplexAllowed = 0;
    pdev->bManualDuplexForMedia = 0;
  }
  XmlItems dialog(xml, model, u"QVManualDuplexDialogItems");
  for (int i = 0; i < dialog.count; ++i) {
    const XmlItem* item = dialog.items[i];
    if (item == nullptr || item->name == nullptr || !SameText(item->name, u"QVManualDuplexDialogItems")) continue;
    for (LONG k = 0; k < item->optionCount; ++k)
      if (item->optionNames[k] != nullptr && item->optionValues[k] != nullptr)
        StoreDialogItem(*devMode, item->optionNames[k], item->optionValues[k]);
  }
}

void LoadDevModeDeviceFacts(DEVOBJ* pdevobj, OEMDevMode* devMode) {
  if (devMode == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  if (RecordOf(pdevobj) == nullptr) return;
  ContextFor context(pdevobj);
  SetDevModeTable(*context, devMode->printerModel, u"QVPrinterCode", kPrinterModels);
  SetDevModeTable(*context, devMode->colorMode, u"QVColorMode", kColorModes);
  SetDevModeTable(*context, devMode->pdlType, u"QVPDLType", kPdlTypes);
  SetDevModeTable(*context, devMode->maxResolution, u"QVMaxResolution", kMaxResolutions);
  devMode->jobRetentionInstalled = context->IsInstalledOrTrue(u"JobRetention");
  if (context->Exists(u"TTAsBitmapsSetting"))
    devMode->ttDownloadMode = context->Is(u"TTAsBitmapsSetting", u"TTModeBitmap") ? 1 : 2;
  ReadPrintProcessor(context->Printer(), *devMode);
  if (!context->IsHalcyonPrinter() && context->IsAbsentOrOff(u"ManualDuplex")) {
    devMode->manualDuplexAllowed = 0;
    devMode->manualDuplex = 0;
  }
}

void LoadDeviceFlags(DEVOBJ* pdevobj) {
  OEMPDev* pdev = RecordOf(pdevobj);
  if (pdev == nullptr) return;
  ContextFor context(pdevobj);
  if (context->Exists(u"TextAsBlack")) pdev->bTextAsBlack = context->IsTrue(u"TextAsBlack");
  DWORD index = 0;
  if (context->Exists(u"QVJobAccounting")) {
    pdev->iJobAccountingMode = 0;
    if (FeatureOptionIndex(*context, u"QVJobAccounting", kJobAccountingOptions,
                           static_cast<int>(std::size(kJobAccountingOptions)), &index))
      pdev->iJobAccountingMode = index;
  }
  if (FeatureOptionIndex(*context, u"QVPJLEncoding", kPjlEncodingOptions,
                         static_cast<int>(std::size(kPjlEncodingOptions)), &index))
    pdev->iPJLEncoding = index;
  pdev->bWMIntegerPatternSpace = context->Exists(u"QVWMIntegerPatternSpace");

  if (pdev->pOEMHelp != nullptr) {
    LONG format = -1;
    DWORD needed = 0, options = 0;
    pdev->pOEMHelp->DrvGetDriverSetting(pdevobj, reinterpret_cast<PCSTR>(static_cast<ULONG_PTR>(OEMGDS_PSDM_TTDLFMT)),
                                        &format, sizeof format, &needed, &options);
    if (format != -1) pdev->iTTDownloadFormat = format;
  }

  if (context->Exists(u"QVPosterPrinting")) {
    pdev->bPosterPrinting = context->IsTrue(u"QVPosterPrinting");
    if (pdev->bPosterPrinting &&
        FeatureOptionIndex(*context, u"QVPosterPrintingOption", kPosterPrintingOptions,
                           static_cast<int>(std::size(kPosterPrintingOptions)), &index))
      pdev->iPosterPrintingOption = index;
  }
  if (!context->IsHalcyonPrinter() && context->IsAbsentOrOff(u"ManualDuplex")) pdev->bManualDuplexForMedia = 0;
}

OEMPDev* LoadSettings(DEVOBJ* pdevobj, GDIINFO* gdiInfo, DEVINFO* devInfo, const DRVENABLEDATA* coreEnableData,
                      OEMDevMode* devMode) {
  OEMPDev* pdev = RecordOf(pdevobj);
  if (pdev == nullptr || devMode == nullptr || gdiInfo == nullptr || devInfo == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  ContextFor context(pdevobj);
  HANDLE printer = pdevobj->hPrinter;

  const std::u16string_view stapleFeature =
      (context->Is(u"ProductClass", u"CanonMFD") || context->Is(u"ProductClass", u"QVMFD")) ? u"CNStaple"
                                                                                            : u"StapleLocation";

  for (int i = 0; i < kCoreDDICount; ++i) {
    pdev->pfnCoreDDI[i] = nullptr;
    if (coreEnableData == nullptr || coreEnableData->pdrvfn == nullptr) continue;
    for (ULONG k = 0; k < coreEnableData->c; ++k)
      if (coreEnableData->pdrvfn[k].iFunc == kHookedCallIndex[i]) {
        pdev->pfnCoreDDI[i] = coreEnableData->pdrvfn[k].pfn;
        break;
      }
  }

  bool changed = false;
  ApplyPolicy(*context, *devMode, changed);

  pdev->dwPageCount = 0;
  pdev->dwEndPageSetupCount = 0;
  pdev->bInTextCapture = 0;
  pdev->dwCapturedGlyphs = 0;
  pdev->bGlyphIndexText = 0;
  pdev->iSpoolDatatype = 0;
  pdev->dwJobId = 0;
  pdev->dwShowPageCount = 0;

  pdev->bOutputOrderReverseForDuplex = context->IsTrue(u"QVOutputOrderReverseForDuplex");
  pdev->bReverseOrderForFoldStitch =
      context->IsTrue(u"QVReverseOrderForFold_Stitch") && context->Is(stapleFeature, u"StitchingReverse");
  pdev->bPassthrough = !context->Exists(u"QVPassthrough") || context->IsTrue(u"QVPassthrough");
  pdev->bPngPassthrough = 0;
  if (context->IsTrue(u"QVPngPassthrough")) {
    pdev->bPngPassthrough = 1;
    devInfo->flGraphicsCaps2 |= GCAPS2_PNGSRC;
  }
  if (const std::u16string* jpeg = context->Feature(u"QV_JPEG_Passthrough")) {
    if (SameText(*jpeg, u"Disable"))
      SetCaps(devInfo->flGraphicsCaps2, GCAPS2_JPEGSRC, false);
    else if (SameText(*jpeg, u"Enable"))
      SetCaps(devInfo->flGraphicsCaps2, GCAPS2_JPEGSRC, true);
    else
      SetCaps(devInfo->flGraphicsCaps2, GCAPS2_JPEGSRC, IsLocalPortKind(printer));
  }

  const DEVMODEW* publicDM = pdevobj->pPublicDM;
  if (publicDM == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }

  LoadMargins(*context, *pdev, *gdiInfo, *publicDM, *devMode);
  if (context->Exists(u"QVBorderLessPhoto") && IsBorderlessForm(publicDM->dmFormName)) {
    gdiInfo->ptlPhysOffset = {0, 0};
    gdiInfo->ulHorzRes = static_cast<ULONG>(gdiInfo->szlPhysSize.cx);
    gdiInfo->ulVertRes = static_cast<ULONG>(gdiInfo->szlPhysSize.cy);
  }
  LoadCustomRange(*context, *pdev);

  pdev->bManualDuplexFirstPass = 1;
  LoadManualDuplexDialogSettings(*context, *pdev);

  pdev->sOrientation = publicDM->dmOrientation;
  pdev->bManualDuplexForMedia = 0;
  pdev->bJobStorageNotified = 0;
  pdev->wszJobUserName[0] = 0;
  pdev->wszJobName[0] = 0;
  pdev->wszDocName[0] = 0;
  pdev->bDeviceIsMopier = context->IsInstalledOrTrue(u"DeviceIsMopier");

  if ((devMode->appFlags & kAppFlagMinimum256Colours) != 0) {
    if (gdiInfo->ulNumColors < 256) gdiInfo->ulNumColors = 256;
    if ((gdiInfo->ulNumColors & 0xFFFF) == 0) --gdiInfo->ulNumColors;
  }

  pdev->bSmartDuplexSinglePageJob = context->IsTrue(u"QVSmartDuplexSinglePageJob");
  pdev->bSmartDuplexOddPageJob = context->IsTrue(u"QVSmartDuplexOddPageJob");
  pdev->dwMediaType = publicDM->dmMediaType;
  pdev->bAlternateLetterHead = context->IsTrue(u"AlternateLetterHead");
  if ((context->Exists(u"DuplexUnit") && (context->Is(u"DuplexUnit", u"FALSE") || context->Is(u"DuplexUnit", u"NOTINSTALLED"))) ||
      devMode->spoolPath != 3)
    pdev->bAlternateLetterHead = 0;
  pdev->bPlotvaneClass = context->Is(u"QVPrinterClass", u"QVPlotvane");
  pdev->bSpeedMech = context->Exists(u"QVSpeedMech");
  pdev->bMultiPageJob = 0;
  pdev->bLastPage = 0;
  pdev->bSimplexJob = publicDM->dmDuplex == DMDUP_SIMPLEX && devMode->manualDuplex == 0;

  if (context->IsTrue(u"QVEnableRAWSpooling")) {
    if (devMode->rawSpooling != 0) {
      CheckManualDuplexForForm(pdev, devMode, publicDM, printer);
      CheckManualDuplexForMedia(pdev, devMode, publicDM, printer);
      SetCaps(devInfo->flGraphicsCaps, GCAPS_DONTJOURNAL, CanSpoolRaw(pdevobj) && pdev->bManualDuplexForMedia == 0);
    } else {
      SetCaps(devInfo->flGraphicsCaps, GCAPS_DONTJOURNAL, false);
    }
  }
  if (context->PrinterNumber(u"mplJobIntentType") == 3) devInfo->flGraphicsCaps |= GCAPS_DONTJOURNAL;
  if (devMode->securePrint == 2 && devMode->secureOption == 1) devInfo->flGraphicsCaps |= GCAPS_DONTJOURNAL;

  pdev->wszDeviceSerial[0] = 0;
  pdev->bPrintPreview = 0;
  pdev->iWordState = 1;
  if (context->PrinterNumber(u"QVPrintProof") != 0) {
    pdev->bPrintPreview = 1;
    pdev->pPreview = nullptr;
    devInfo->flGraphicsCaps |= GCAPS_DONTJOURNAL;
  }
  pdev->bCaptureToFile = 0;
  pdev->szCaptureFile[0] = 0;

  std::memcpy(&pdev->dmCopy, devMode, sizeof(OEMDevMode));
  pdev->pDM = &pdev->dmCopy;
  pdev->bSecurePrintAvailable = qv::inject::IsSecurePrintAvailable(printer);
  return pdev;
}

bool ApplyManagedPolicy(DEVOBJ* pdevobj, OEMDevMode* devMode) {
  if (devMode == nullptr || pdevobj == nullptr) return false;
  ContextFor context(pdevobj);
  bool changed = false;
  ApplyPolicy(*context, *devMode, changed);
  return changed;
}

OEMPDev* RunSettingsLoaders(DEVOBJ* pdevobj, GDIINFO* gdiInfo, DEVINFO* devInfo, const DRVENABLEDATA* coreEnableData,
                            OEMDevMode* devMode) {
  SettingsLoadScope scope(pdevobj);
  LoadXmlManualDuplexItems(pdevobj, devMode);
  LoadDevModeDeviceFacts(pdevobj, devMode);
  LoadDeviceFlags(pdevobj);
  return LoadSettings(pdevobj, gdiInfo, devInfo, coreEnableData, devMode);
}

}  // namespace qv::config
