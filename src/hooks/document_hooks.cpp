#include "hooks/document_hooks.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "config/environment_queries.h"
#include "config/job_settings_record.h"
#include "config/manual_duplex_checks.h"
#include "config/secure_print.h"
#include "config/storage_facts.h"
#include "devmode/value_tables.h"
#include "device/printer_identity.h"
#include "device_state/oem_pdev.h"
#include "platform/ddk/hooked_calls.h"
#include "hooks/capture_file.h"
#include "hooks/usage_and_preview.h"
#include "inject/device_facts.h"
#include "inject/job_storage.h"
#include "inject/manual_duplex_dialog.h"
#include "inject/nup_prolog.h"
#include "inject/page_device.h"
#include "platform/ddk/spooler_records.h"
#include "platform/gdi/escapes.h"
#include "platform/kernel/debug.h"
#include "platform/spooler/spooler.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "support/logger.h"

namespace qv::hooks {
namespace {

using qv::inject::FeatureOption;
using qv::inject::OptionIs;
using qv::inject::PDevOf;

// A surface's device; an engine bitmap has none (null or -1).
DEVOBJ* DeviceOf(SURFOBJ* pso) {
  if (pso == nullptr || pso->dhpdev == INVALID_HANDLE_VALUE) return nullptr;
  return static_cast<DEVOBJ*>(pso->dhpdev);
}

// The device and its state, or null with last error ERROR_INVALID_DATA.
OEMPDev* StateOf(DEVOBJ* pdevobj) {
  OEMPDev* pdev = PDevOf(pdevobj);
  if (pdev == nullptr) SetLastError(ERROR_INVALID_DATA);
  return pdev;
}

template <typename F>
F Core(const OEMPDev& pdev, CoreDDI call) {
  return pdev.pfnCoreDDI[call] != nullptr ? FromPFN<F>(pdev.pfnCoreDDI[call]) : nullptr;
}

// Logs what a hook caught. Logging may need memory itself, and nothing may leave a hook, so a
// failure to log is dropped; the last error stays what the hook set.
void LogFailure(const char* source, const char* what) noexcept {
  const DWORD error = GetLastError();
  try {
    if (what != nullptr)
      Log(GetLogger(10), 0, 1, source, __LINE__, "Caught Exception - \"%s\"", what);
    else
      Log(GetLogger(10), 0, 1, source, __LINE__, "Unkown Error");
  } catch (...) {
  }
  SetLastError(error);
}

// The printer's level-2 record, or empty when it cannot be read.
std::vector<BYTE> PrinterInfo2(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<BYTE> block(needed);
  if (!GetPrinterW(printer, 2, block.data(), needed, &needed)) return {};
  return block;
}

void ReleaseSecurePrint(OEMPDev& pdev) {
  if (pdev.pSecurePrint == nullptr) return;
  qv::config::ReleaseSession(*pdev.pSecurePrint);
  delete pdev.pSecurePrint;
  pdev.pSecurePrint = nullptr;
}

bool IsSecurePrintJob(const OEMPDev& pdev, const OEMDevMode& dm) {
  return pdev.bSecurePrintAvailable == 1 && dm.securePrint != 0;
}

void DecideSpoolDatatype(DEVOBJ* pdevobj, OEMPDev& pdev) {
  if (pdev.iSpoolDatatype != 0 || pdevobj->hPrinter == nullptr) return;
  DWORD needed = 0;
  if (GetJobW(pdevobj->hPrinter, pdev.dwJobId, 2, nullptr, 0, &needed) || needed == 0) {
    qv::config::ReadSpoolDatatype(&pdev, pdevobj->hPrinter);
    return;
  }
  std::vector<BYTE> block(needed);
  if (!GetJobW(pdevobj->hPrinter, pdev.dwJobId, 2, block.data(), needed, &needed)) return;
  const auto* job = reinterpret_cast<const JOB_INFO_2W*>(block.data());
  pdev.iSpoolDatatype = job->pDatatype != nullptr && qv::text::EqualsNoCase(qv::text::View(job->pDatatype), u"RAW") ? 2 : 1;
}

// Whether the job is captured, and the capture file when it is. False, with the last error set,
// only for a secure-print job whose capture cannot be made: that job cannot be delivered and
// must not go out in the clear.
bool DecideCapture(DEVOBJ* pdevobj, OEMPDev& pdev, const OEMDevMode& dm) {
  const DEVMODEW& publicDM = *pdevobj->pPublicDM;
  const bool secure = IsSecurePrintJob(pdev, dm);
  const bool captured = secure || (!FeatureOption(pdevobj, u"EMFSpoolingforPLSwoMopier") && pdev.iSpoolDatatype == 2 &&
                                   pdev.bDeviceIsMopier == 0 && publicDM.dmCopies > 1 && publicDM.dmCollate == 1);
  if (!captured) {
    ForgetCaptureFile(pdev);
    return true;
  }
  if (pdev.bPrintPreview && !secure) return true;
  if (pdev.bCaptureToFile && pdev.szCaptureFile[0] != 0) return true;  // open already
  if (MakeCaptureFile(pdev)) return true;
  const DWORD error = GetLastError();
  if (secure) {
    Log(GetLogger(10), 0, 1, "OEMStartDoc", __LINE__, "Secure print: the capture file cannot be made (error %u)",
        error);
    SetLastError(error);
    return false;
  }
  // Without a capture the job is sent once and asks the page device for every copy: the
  // plug-in writes no "NumCopies 1" then, so the copies the core driver requested stand.
  Log(GetLogger(10), 0, 1, "OEMStartDoc", __LINE__,
      "Collated copies: the capture file cannot be made (error %u); the page device makes the copies", error);
  SetLastError(error);
  return true;
}

BOOL StartDoc(SURFOBJ* pso, DEVOBJ* pdevobj, OEMPDev& pdev, LPWSTR documentName, DWORD jobId) {
  OEMDevMode* dm = pdev.pDM;
  const std::vector<BYTE> info2 = pdevobj->hPrinter != nullptr ? PrinterInfo2(pdevobj->hPrinter) : std::vector<BYTE>{};
  if (jobId != 0) pdev.dwJobId = jobId;

  if (dm != nullptr && pdevobj->pPublicDM != nullptr) {
    const bool word = std::strncmp(dm->appFileName, "WINWORD.EXE", sizeof dm->appFileName) == 0;
    if (word && pdev.iWordState == 1) {
      pdev.iWordState = 2;
    } else if (pdev.bPrintPreview && !info2.empty() && pdev.pPreview == nullptr) {
      const auto* printer = reinterpret_cast<const PRINTER_INFO_2W*>(info2.data());
      StartPreview(pdev, *pdevobj->pPublicDM, *dm, printer->pPrinterName,
                   word ? pdev.wszDocName : documentName);
    }
  }

  std::memset(pdev.wszDocName, 0, sizeof pdev.wszDocName);
  if (documentName != nullptr) {
    const std::u16string_view name = qv::text::View(documentName).substr(0, kDocNameUnits - 1);
    std::memcpy(pdev.wszDocName, name.data(), name.size() * sizeof(WCHAR));
  }
  if (dm != nullptr) qv::config::PrepareStorageNames(pdevobj, &pdev, pdev.wszDocName, dm);

  DecideSpoolDatatype(pdevobj, pdev);

  if (dm != nullptr && pdevobj->pPublicDM != nullptr) {
    if (IsSecurePrintJob(pdev, *dm) && jobId != 0) {
      ReleaseSecurePrint(pdev);
      pdev.pSecurePrint = new (std::nothrow) qv::config::SecurePrintSession();
      if (pdev.pSecurePrint != nullptr) {
        pdev.pSecurePrint->jobId = jobId;
        qv::config::LoadEncryptionLibrary(*pdev.pSecurePrint);
      }
    }
    if (!DecideCapture(pdevobj, pdev, *dm)) {
      // The job does not start: nothing of it may reach the core driver or the spooler.
      ReleaseDocumentState(pdev);
      return FALSE;
    }
  }

  if (const auto serial = FeatureOption(pdevobj, u"QVPCompositeUSBGetSerialNumber")) {
    std::memset(pdev.wszDeviceSerial, 0, sizeof pdev.wszDeviceSerial);
    const std::u16string_view text = std::u16string_view(*serial).substr(0, kDeviceSerialUnits - 1);
    std::memcpy(pdev.wszDeviceSerial, text.data(), text.size() * sizeof(WCHAR));
  }

  auto core = Core<PFN_DrvStartDoc>(pdev, kCoreStartDoc);
  return core != nullptr ? core(pso, documentName, jobId) : FALSE;
}

// The device's web page that shows the job, when the printer offers one. Whether the browser
// opens says nothing about the job, so the end of the document answers for the job alone: a
// page that cannot be shown is logged, and a page that is shown does not hide a failed job.
void OpenWebPreview(DEVOBJ* pdevobj, OEMPDev& pdev) {
  if (!OptionIs(FeatureOption(pdevobj, u"QVPrintPreview"), u"TRUE")) return;
  if (qv::text::EqualsNoCase(qv::text::View(pdev.wszJobUuid), u"0")) return;
  if (pdevobj->hPrinter == nullptr || qv::device::IsEwsAddressUsable(pdevobj->hPrinter) == 0) return;
  WCHAR address[130] = {};  // 260 bytes
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(pdevobj->hPrinter, u"QVEWSIPAddress", &type, reinterpret_cast<BYTE*>(address),
                      sizeof address - sizeof(WCHAR), &needed) != ERROR_SUCCESS) {
    return;
  }
  if (!pdev.bPlotvaneClass) return;
  std::u16string_view host = qv::text::View(address);
  host = host.substr(0, host.find(u','));
  std::u16string url(host);
  url += u"/qv/device/webAccess/preview.htm?ID= ";
  url += qv::text::View(pdev.wszJobUuid);
  if (url.size() > 255) url.resize(255);
  if (!qv::config::OpenUrlInBrowser(url.c_str()))
    Log(GetLogger(10), 0, 1, "OEMEndDoc", __LINE__, "The device's web preview cannot be opened");
}

// Hands the captured job to the secure-print library; ERROR_SUCCESS when the library took
// it, else the reason.
DWORD HandOverSecureJob(DEVOBJ* pdevobj, const OEMPDev& pdev) {
  const qv::config::SecurePrintSession* session = pdev.pSecurePrint;
  if (session == nullptr) return ERROR_INVALID_DATA;  // the job had no id at its start
  if (session->library == nullptr) return ERROR_MOD_NOT_FOUND;
  if (session->encryptFileAndPrint == nullptr) return ERROR_PROC_NOT_FOUND;
  const std::u16string name = CaptureFileName(pdev);
  SetLastError(ERROR_SUCCESS);
  if (session->encryptFileAndPrint(pdevobj->hPrinter, name.c_str(), session->jobText.c_str())) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
}

BOOL EndDoc(SURFOBJ* pso, DEVOBJ* pdevobj, OEMPDev& pdev, FLONG flags) {
  const OEMDevMode* dm = pdev.pDM;
  if (dm != nullptr) {
    const DWORD shown = pdev.dwShowPageCount;
    // The report counts code 7 as one page a sheet.
    const DWORD perSheet = static_cast<DWORD>(::PagesPerSheet(dm->pagesPerSheet));
    const DWORD sheets = dm->booklet != 0 ? shown : (shown + perSheet - 1) / perSheet;
    SendUsageReport(pdevobj->hPrinter, pdev, *dm, sheets * static_cast<DWORD>(dm->copies));
  }

  auto core = Core<PFN_DrvEndDoc>(pdev, kCoreEndDoc);
  BOOL result = core != nullptr ? core(pso, flags) : FALSE;
  const DWORD coreError = GetLastError();
  OpenWebPreview(pdevobj, pdev);
  SetLastError(coreError);

  // The reason the job was not delivered whole, when it was not.
  DWORD failure = ERROR_SUCCESS;
  const bool secure = dm != nullptr && IsSecurePrintJob(pdev, *dm);
  if (secure && !pdev.bCaptureToFile) {
    failure = ERROR_INVALID_DATA;  // never captured: nothing of the job went anywhere
  } else if (secure) {
    // The hand-over; the capture is removed below whatever it answers.
    failure = HandOverSecureJob(pdevobj, pdev);
    result = failure == ERROR_SUCCESS ? TRUE : FALSE;
  } else if (pdev.bCaptureToFile && pdevobj->pPublicDM != nullptr) {
    if (!ResendCapture(pdevobj->hPrinter, pdev, pdevobj->pPublicDM->dmCopies - 1)) failure = GetLastError();
  }
  ReleaseDocumentState(pdev);
  // The job-storage dialog may be announced again for the next document.
  pdev.bJobStorageNotified = 0;
  if (failure != ERROR_SUCCESS) {
    Log(GetLogger(10), 0, 1, "OEMEndDoc", __LINE__, "The captured job was not delivered (error %u)", failure);
    SetLastError(failure);
    return FALSE;
  }
  return result;
}

// Escapes whose support a program asks for before it sends PostScript of its own.
bool IsPostScriptEscape(ULONG escape) {
  switch (escape) {
    case PASSTHROUGH:
    case POSTSCRIPT_DATA:
    case POSTSCRIPT_IGNORE:
    case POSTSCRIPT_PASSTHROUGH:
    case POSTSCRIPT_IDENTIFY:
    case POSTSCRIPT_INJECTION:
    case SPCLPASSTHROUGH2:
    case BEGIN_PATH:
    case CLIP_TO_PATH:
    case END_PATH:
      return true;
    default:
      return false;
  }
}

// QUERYESCSUPPORT: true with *answer when the plug-in answers, false when the core driver does.
bool AnswerSupportQuery(DEVOBJ* pdevobj, const OEMPDev& pdev, const OEMDevMode& dm, ULONG queried, ULONG* answer) {
  if (!IsPostScriptEscape(queried)) return false;
  *answer = 0;
  if (FeatureOption(pdevobj, u"QVPassthrough") && JobNeedsEmfSpooling(pdevobj, &dm) && (dm.appFlags & 0x200) != 0) {
    return !(queried == POSTSCRIPT_IGNORE && dm.booklet == 0);
  }
  if (dm.booklet != 0) return true;
  if (pdev.bPassthrough) return queried == POSTSCRIPT_IGNORE;
  return queried != POSTSCRIPT_IGNORE;
}

DWORD Read32(const BYTE* p, size_t at) {
  DWORD v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}
SHORT Read16(const BYTE* p, size_t at) {
  SHORT v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}

void StorePageRecord(OEMPDev& pdev, const BYTE* in) {
  pdev.lPageRec0 = static_cast<LONG>(Read32(in, 0));
  pdev.lPageRec4 = static_cast<LONG>(Read32(in, 4));
  pdev.lPageWidth = static_cast<LONG>(Read32(in, 8));
  pdev.lPageHeight = static_cast<LONG>(Read32(in, 12));
  pdev.sSideIndicator = Read16(in, 16);
  pdev.dwDocPageCount = Read32(in, 20);
  pdev.dwPageRec24 = Read32(in, 24);
  pdev.dwPageRec28 = Read32(in, 28);
  pdev.dwPageRec32 = Read32(in, 32);
  pdev.bLastPage = static_cast<BOOL>(Read32(in, 44));
  pdev.dwPageNumber = Read32(in, 52);
  pdev.dwPageRec56 = Read32(in, 56);
  pdev.dwPageRec60 = Read32(in, 60);
  pdev.dwPageRec64 = Read32(in, 64);
  pdev.dwPageRec68 = Read32(in, 68);
  pdev.sPageKind = Read16(in, 72);
  pdev.dwPageFlags = Read32(in, 76);
}

// The private escapes; true with *result when the escape is the plug-in's.
bool PrivateEscape(DEVOBJ* pdevobj, OEMPDev& pdev, ULONG escape, ULONG inputSize, PVOID input, ULONG outputSize,
                   PVOID output, ULONG* result) {
  OEMDevMode* dm = pdev.pDM;
  const DEVMODEW* publicDM = pdevobj->pPublicDM;
  auto* in = static_cast<BYTE*>(input);
  *result = 1;
  switch (escape) {
    case kEscapeJobSettings:
      qv::config::CheckManualDuplexForForm(&pdev, dm, publicDM, pdevobj->hPrinter);
      qv::config::CheckManualDuplexForMedia(&pdev, dm, publicDM, pdevobj->hPrinter);
      qv::config::CheckConstrainedForms(&pdev, publicDM, pdevobj->hPrinter);
      if (dm == nullptr) {
        SetLastError(ERROR_INVALID_DATA);
      } else if (output != nullptr && outputSize >= qv::config::kJobSettingsRecordSize) {
        DWORD size = 0;
        qv::config::FillJobSettingsRecord(&size, static_cast<BYTE*>(output), pdevobj, &pdev, dm);
      }
      return true;
    case kEscapeImageableArea:
      if (output != nullptr && outputSize >= kImageableAreaBytes) {
        const LONG values[6] = {pdev.lImageableWidth, pdev.lImageableHeight, pdev.lMarginX,
                                pdev.lMarginY,        pdev.lPhysOffsetX,     pdev.lPhysOffsetY};
        std::memcpy(output, values, sizeof values);
      }
      return true;
    case kEscapeManualDuplex:
      if (in == nullptr || inputSize < kManualDuplexMinBytes || dm == nullptr) return true;
      dm->manualDuplex = Read32(in, 28);
      pdev.bMultiPageJob = static_cast<BOOL>(Read32(in, 52));
      pdev.bSimplexJob = static_cast<BOOL>(Read32(in, 56));
      if (inputSize == kManualDuplexRecordBytes) {
        *result = static_cast<ULONG>(qv::inject::RequestManualDuplexDialog(&pdev, dm, pdevobj->hPrinter, in));
      }
      if (qv::inject::IsPageRotated180(pdevobj, dm))
        qv::inject::WriteNupDefinition(pdevobj, dm);
      else
        qv::inject::WritePlainNupDefinition(pdevobj, dm);
      return true;
    case kEscapePageRecord:
      if (in != nullptr && inputSize == kPageRecordBytes) StorePageRecord(pdev, in);
      return true;
    case kEscapeCaptureOn:
      pdev.bInTextCapture = 1;
      return true;
    case kEscapeCaptureOff:
      pdev.bInTextCapture = 0;
      if (dm != nullptr) dm->wmEnabled = 0;
      return true;
    case kEscapeJobStorage:
      if (outputSize == 0 || output == nullptr) return true;
      qv::config::CheckManualDuplexForForm(&pdev, dm, publicDM, pdevobj->hPrinter);
      qv::config::CheckManualDuplexForMedia(&pdev, dm, publicDM, pdevobj->hPrinter);
      if (publicDM != nullptr) pdev.sOrientation = publicDM->dmOrientation;
      *result = static_cast<ULONG>(
          qv::inject::FillJobStorageEscape(&pdev, dm, pdevobj->hPrinter, escape, input, outputSize, output));
      return true;
    default:
      return false;
  }
}

}  // namespace

void ReleaseDocumentState(OEMPDev& pdev) noexcept {
  const DWORD error = GetLastError();
  ForgetCaptureFile(pdev);
  ReleaseSecurePrint(pdev);
  EndPreview(pdev);
  SetLastError(error);
}

bool JobNeedsEmfSpooling(DEVOBJ* pdevobj, const OEMDevMode* dm) {
  const OEMPDev* pdev = PDevOf(pdevobj);
  if (dm == nullptr) return false;
  for (const PageRule& rule : dm->pageRules) {
    if (rule.ruleInUse != 0) return true;
  }
  if ((dm->appFlags & 0x40000) != 0) {
    const bool combined = (dm->paperAMedia != dm->paperDMedia && dm->paperASource != dm->paperDSource) ||
                          dm->combinedMediaEmf != 0;
    OutputDebugStringA(combined ? "TJP: Enabling EMF for combined media" : "TJP: Not Enabling EMF for combined media");
    if (combined) return true;
  }
  if (dm->printOnPaper == 1 || dm->booklet != 0 || dm->pagesPerSheet != 1 || dm->manualDuplex == 1 ||
      dm->mixedPaper == 1 || dm->wmEnabled == 1) {
    return true;
  }
  return pdev != nullptr && (pdev->bEmulateZentrixMargins == 1 || pdev->bSymmetricMargins == 1 ||
                             pdev->bPosterPrinting == 1 || pdev->bAlternateLetterHead != 0);
}

BOOL StartDocHook(SURFOBJ* pso, LPWSTR documentName, DWORD jobId) {
  DEVOBJ* pdevobj = DeviceOf(pso);
  OEMPDev* pdev = StateOf(pdevobj);
  if (pdev == nullptr) return FALSE;
  try {
    return StartDoc(pso, pdevobj, *pdev, documentName, jobId);
  } catch (const std::bad_alloc& e) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    LogFailure("OEMStartDoc", e.what());
  } catch (const std::exception& e) {
    LogFailure("OEMStartDoc", e.what());
  } catch (...) {
    LogFailure("OEMStartDoc", nullptr);
  }
  // A document that did not start keeps nothing of it.
  ReleaseDocumentState(*pdev);
  return FALSE;
}

BOOL StartPageHook(SURFOBJ* pso) {
  DEVOBJ* pdevobj = DeviceOf(pso);
  OEMPDev* pdev = StateOf(pdevobj);
  if (pdev == nullptr) return FALSE;
  try {
    if (pdev->pSecurePrint != nullptr) qv::config::TakeJobText(*pdev->pSecurePrint, pdevobj->hPrinter);
    OEMDevMode* dm = pdev->pDM;
    if (dm != nullptr && dm->pin < 0 && dm->usePin == 1 && pdev->dwJobId != 0) {
      dm->pin = pdevobj->hPrinter != nullptr ? qv::config::PinFromJob(pdevobj->hPrinter, pdev->dwJobId) : -1;
    }
  } catch (const std::bad_alloc& e) {
    // Without memory the page's job parameters are not settled: the page fails.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    LogFailure("OEMStartPage", e.what());
    return FALSE;
  } catch (const std::exception& e) {
    LogFailure("OEMStartPage", e.what());
  } catch (...) {
    LogFailure("OEMStartPage", nullptr);
  }
  auto core = Core<PFN_DrvStartPage>(*pdev, kCoreStartPage);
  return core != nullptr ? core(pso) : FALSE;
}

BOOL EndDocHook(SURFOBJ* pso, FLONG flags) {
  DEVOBJ* pdevobj = DeviceOf(pso);
  OEMPDev* pdev = StateOf(pdevobj);
  if (pdev == nullptr) return FALSE;
  try {
    return EndDoc(pso, pdevobj, *pdev, flags);
  } catch (const std::bad_alloc& e) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    LogFailure("OEMEndDoc", e.what());
  } catch (const std::exception& e) {
    LogFailure("OEMEndDoc", e.what());
  } catch (...) {
    LogFailure("OEMEndDoc", nullptr);
  }
  // Whatever failed, the capture and the sessions do not outlive the document.
  ReleaseDocumentState(*pdev);
  return FALSE;
}

ULONG EscapeHook(SURFOBJ* pso, ULONG escape, ULONG inputSize, PVOID input, ULONG outputSize, PVOID output) {
  DEVOBJ* pdevobj = DeviceOf(pso);
  OEMPDev* pdev = StateOf(pdevobj);
  if (pdev == nullptr) return 0;
  try {
    ULONG result = 0;
    if (escape == QUERYESCSUPPORT) {
      if (input == nullptr || inputSize < sizeof(DWORD)) return 1;
      if (pdev->pDM != nullptr &&
          AnswerSupportQuery(pdevobj, *pdev, *pdev->pDM, Read32(static_cast<BYTE*>(input), 0), &result)) {
        return result;
      }
    } else if (PrivateEscape(pdevobj, *pdev, escape, inputSize, input, outputSize, output, &result)) {
      return result;
    }
  } catch (const std::bad_alloc& e) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    LogFailure("OEMEscape", e.what());
    return 0;
  } catch (const std::exception& e) {
    LogFailure("OEMEscape", e.what());
    return 0;
  } catch (...) {
    LogFailure("OEMEscape", nullptr);
    return 0;
  }
  auto core = Core<PFN_DrvEscape>(*pdev, kCoreEscape);
  return core != nullptr ? core(pso, escape, inputSize, input, outputSize, output) : 0;
}

}  // namespace qv::hooks
