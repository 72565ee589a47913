#include "config/storage_facts.h"

#include <cstdlib>
#include <iterator>
#include <string>

#include "config/block.h"
#include "config/job_info.h"
#include "config/loader_context.h"
#include "device/environment.h"
#include "device/spooler_query.h"
#include "devmode/text_copy.h"
#include "job_names/pjl_text_filter.h"
#include "job_names/stored_job_name.h"
#include "platform/kernel/system_info.h"
#include "platform/text/wide.h"
#include "platform/win/last_error.h"

namespace qv::config {

namespace {

std::string Narrow(const WCHAR* text, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < limit && text[i] != 0; ++i) out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return out;
}

bool IsLetter(WCHAR c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

DWORD InstalledMemoryFromOption(const WCHAR* option) {
  if (option == nullptr) return 0;
  const bool hasDash = qv::text::Contains(option, u"-");
  const WCHAR* start = option;
  if (!hasDash && IsLetter(option[0])) start = option[1] != 0 ? option + 2 : option + 1;
  const double value = std::strtod(Narrow(start, 255).c_str(), nullptr);
  if (!(value > 0) || value > 4294967295.0) return 0;
  return static_cast<DWORD>(value);
}

void RefreshStorageFacts(DEVOBJ* pdevobj, OEMDevMode* devMode) {
  if (devMode == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  ContextFor context(pdevobj);
  if (context->Exists(u"PrinterHardDisk")) devMode->hardDiskInstalled = context->IsInstalledOrTrue(u"PrinterHardDisk");
  if (context->Exists(u"JobRetention")) devMode->retentionInstalled = context->IsInstalledOrTrue(u"JobRetention");
  const std::u16string* memory = context->Feature(u"Memory");
  if (memory == nullptr) memory = context->Feature(u"InstalledMemory");
  if (memory != nullptr) devMode->installedMemory = InstalledMemoryFromOption(memory->c_str());

  if (devMode->storageRule == 1 && (devMode->jobStorageMode == 3 || devMode->jobStorageMode == 4)) {
    const DWORD* allowed = devMode->hardDiskInstalled ? devMode->storageWithDisk : devMode->storageWithoutDisk;
    for (int i = 0; i < 5; ++i)
      if (allowed[i] == 0) {
        devMode->jobStorageMode = 0;
        break;
      }
  }
}

int PrepareStorageNames(DEVOBJ* pdevobj, OEMPDev* pdev, const WCHAR* documentName, OEMDevMode* devMode) {
  HANDLE printer = pdevobj ? pdevobj->hPrinter : nullptr;
  if (printer == nullptr || pdev == nullptr || devMode == nullptr || pdev->dwJobId == 0) return 1;
  const char* encoding = qv::inject::PjlEncodingName(pdev->iPJLEncoding);

  const std::size_t storedUnits = qv::devmode::BoundedLength(devMode->storeUserName, std::size(devMode->storeUserName));
  qv::text::CopyBounded(pdev->wszJobUserName, kJobUserNameUnits,
                        std::u16string_view(devMode->storeUserName, storedUnits));
  if (pdev->wszJobUserName[0] != 0) {
    if (devMode->customJobName == 0)
      qv::inject::FilterPJLText(pdev->wszJobUserName, encoding);
    else
      qv::inject::ReplacePjlBreakers(pdev->wszJobUserName);  // sent as typed, but never able to break the PJL
  }
  if (pdev->wszJobUserName[0] == 0) qv::text::CopyBounded(pdev->wszJobUserName, kJobUserNameUnits, u"UNTITLED");

  if (devMode->jobStorageMode != 0 && devMode->customJobName == 0)
    qv::inject::MakeStoredJobName(printer, pdev->dwJobId, documentName, pdev->wszJobName, encoding);
  return 1;
}

LONG PinFromJob(HANDLE printer, DWORD jobId) {
  JOB_INFO_2W* job = nullptr;
  if (!GetJobInfo2(printer, jobId, &job, nullptr)) return -1;
  LONG pin = -1;
  if (job->pParameters != nullptr) {
    if (const WCHAR* at = qv::text::Find(job->pParameters, u"/p=")) {
      const long value = std::strtol(Narrow(at + 3, 32).c_str(), nullptr, 10);
      pin = static_cast<LONG>(value < -2147483647L ? -2147483647L : value > 2147483647L ? 2147483647L : value);
    }
  }
  FreeBlock(job);
  return pin;
}

void ReadSpoolDatatype(OEMPDev* pdev, HANDLE printer) {
  if (pdev == nullptr || printer == nullptr) return;
  qv::device::Block info = qv::device::QueryPrinterInfo(printer, 2);
  if (!info) return;
  const WCHAR* type = info.As<PRINTER_INFO_2W>()->pDatatype;
  pdev->iSpoolDatatype = (type != nullptr && lstrcmpiW(type, u"RAW") == 0) ? 2 : 1;
}

bool MarkRemoteSessionJob(HANDLE printer, const JOB_INFO_2W* job) {
  if (GetSystemMetrics(SM_REMOTESESSION) == 0) return false;
  if (qv::device::Environment::Instance().GetWindowsKind() != qv::device::kWindowsServer2003) return false;
  if (job == nullptr) return true;
  JOB_INFO_2W* current = nullptr;
  if (!GetJobInfo2(printer, job->JobId, &current, nullptr)) return true;
  std::u16string parameters = kRemoteDialogMarker;
  if (current->pParameters != nullptr) parameters += current->pParameters;
  current->pParameters = parameters.data();
  SetJobInfo2(printer, job->JobId, current);
  FreeBlock(current);
  return true;
}

}  // namespace qv::config
