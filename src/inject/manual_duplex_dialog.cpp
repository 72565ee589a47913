#include "inject/manual_duplex_dialog.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "config/block.h"
#include "config/components.h"
#include "config/ini_helper.h"
#include "config/job_info.h"
#include "config/manual_duplex_checks.h"
#include "config/storage_facts.h"
#include "config/ui_string.h"
#include "device/user_name.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/locale.h"
#include "platform/kernel/module.h"
#include "platform/kernel/system_info.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"
#include "platform/text/wide.h"

namespace qv::inject {

namespace {

constexpr std::size_t kComputerNameBytes = 256;
constexpr std::size_t kHelpNameUnits = 30;  // 29 units and the terminator
constexpr std::size_t kHelpPathUnits = 260;
// Shorter parameters than this hold nothing but the marker.
constexpr std::size_t kMarkedParametersUnits = 16;

DWORD ReadU32(const BYTE* bytes, std::size_t offset) {
  DWORD value = 0;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}
void WriteU32(BYTE* bytes, std::size_t offset, DWORD value) { std::memcpy(bytes + offset, &value, sizeof value); }

WCHAR* PathAt(BYTE* record, std::size_t offset) { return reinterpret_cast<WCHAR*>(record + offset); }

// The local computer's name as the platform's ANSI call gives it, widened.
std::u16string LocalComputerName() {
  char name[kComputerNameBytes] = {};
  DWORD size = kComputerNameBytes - 1;
  if (!GetComputerNameA(name, &size)) return {};
  WCHAR wide[kComputerNameBytes] = {};
  if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, static_cast<int>(kComputerNameBytes)) == 0) return {};
  return wide;
}

// Whether the dialog may be shown from here for the job: the job comes from this computer, was
// not already handled in a remote session (whose mark is taken off the job's parameters now),
// and the process is not in an ICA session.
bool DialogAllowedHere(HANDLE printer, DWORD jobId) {
  bool allowed = true;
  JOB_INFO_2W* job = nullptr;
  if (qv::config::GetJobInfo2(printer, jobId, &job, nullptr)) {
    if (job->pMachineName != nullptr) {
      const WCHAR* machine = job->pMachineName;
      if (machine[0] == u'\\' && machine[1] == u'\\') machine += 2;
      if (lstrcmpiW(LocalComputerName().c_str(), machine) != 0) allowed = false;
    }
    if (job->pParameters != nullptr) {
      if (const WCHAR* marker = qv::text::Find(job->pParameters, qv::config::kRemoteDialogMarker)) {
        const std::size_t markerUnits = qv::text::Length(qv::config::kRemoteDialogMarker);
        const std::u16string rest = qv::text::Length(job->pParameters) < kMarkedParametersUnits
                                        ? std::u16string()
                                        : std::u16string(marker + markerUnits);
        std::u16string parameters = rest;
        job->pParameters = parameters.data();
        qv::config::SetJobInfo2(printer, jobId, job);
        allowed = false;
      }
    }
    qv::config::FreeBlock(job);
  }
  if (qv::device::IsIcaSession()) allowed = false;
  return allowed;
}

// The full path of a component among the driver's files, or its bare name, into place.
void PutComponentPath(HANDLE printer, const std::u16string& name, WCHAR* place) {
  WCHAR* path = nullptr;
  if (qv::config::GetComponentPath(printer, &path, name.c_str())) {
    qv::text::CopyBounded(place, kDialogPathUnits, path);
    qv::config::FreeBlock(path);
  } else {
    qv::text::CopyBounded(place, kDialogPathUnits, name);
  }
}

}  // namespace

int RequestManualDuplexDialog(OEMPDev* pdev, OEMDevMode* devmode, HANDLE printer, BYTE* input) {
  if (input == nullptr || pdev == nullptr) return 1;
  std::vector<BYTE> record(kDialogRecordBytes, 0);
  SHORT orientation = 0;
  std::memcpy(&orientation, input + kRequestOrientation, sizeof orientation);
  pdev->sOrientation = orientation;
  const DWORD backSide = ReadU32(input, kRequestBackSide);
  if (backSide != 0) pdev->bManualDuplexFirstPass = 0;

  if (qv::config::IsRawJob(printer, pdev->dwJobId)) return 1;

  if (ReadU32(input, kRequestDialogWanted) != 0 && !DialogAllowedHere(printer, pdev->dwJobId))
    WriteU32(input, kRequestDialogWanted, 0);

  // A modal dialog is shown on the back-side pass only.
  if (ReadU32(input, kRequestManualDuplex) == 0 || ReadU32(input, kRequestDialogWanted) == 0 ||
      (pdev->bManualDuplexDialogModal != 0 && backSide == 0))
    return 1;
  WriteU32(input, kRequestDialogWanted, 0);

  const std::u16string name =
      qv::config::ComponentFileName(printer, qv::config::kDuplexDialogKey, qv::config::kDuplexDialogDefault);
  WCHAR path[kDialogPathUnits] = {};
  PutComponentPath(printer, name, path);
  HMODULE component = LoadLibraryW(path);
  if (component == nullptr) return 1;

  const BOOL rotated = pdev->bManualDuplexUserRotate ? qv::config::IsBackSideTurned(pdev, devmode) : FALSE;
  qv::config::FillManualDuplexData(record.data(), rotated, pdev, devmode);

  bool keepLoaded = false;
  if (ReadU32(record.data(), kDialogOffsets) != 0) {
    std::vector<BYTE> copy = record;
    ShowManualDuplexDialog(printer, copy.data(), component, &keepLoaded);
  }
  // An open dialog still runs the component's code: it stays loaded for the process's life.
  if (!keepLoaded) FreeLibrary(component);
  return 1;
}

void ShowManualDuplexDialog(HANDLE printer, BYTE* dialogRecord, HMODULE component, bool* keepLoaded) {
  if (dialogRecord == nullptr) return;
  for (std::size_t offset = kDialogOffsets + 4; offset < kDialogOffsets + 24; offset += 4)
    if (ReadU32(dialogRecord, offset) == 0) return;

  std::memcpy(dialogRecord + kDialogPrinter, &printer, sizeof printer);
  PutComponentPath(printer,
                   qv::config::ComponentFileName(printer, qv::config::kResourceComponentKey,
                                                 qv::config::kResourceComponentDefault),
                   PathAt(dialogRecord, kDialogFirstResource));
  PutComponentPath(printer,
                   qv::config::ComponentFileName(printer, qv::config::kSecondResourceComponentKey,
                                                 qv::config::kSecondResourceComponentDefault),
                   PathAt(dialogRecord, kDialogSecondResource));
  std::u16string help;
  if (GetHelpReference(printer, &help) == 1)
    qv::text::CopyBounded(PathAt(dialogRecord, kDialogHelpReference), kDialogPathUnits, help);

  const auto display = qv::kernel::ProcAs<BDisplayDialogProc>(GetProcAddress(component, "BDisplayDialog"));
  if (display == nullptr) return;
  std::vector<BYTE> copy(dialogRecord, dialogRecord + kDialogRecordBytes);
  if (display(copy.data(), 1, component) == 1 && keepLoaded != nullptr) *keepLoaded = true;
}

int GetHelpReference(HANDLE printer, std::u16string* path) {
  if (path == nullptr) return 0;
  path->clear();
  WCHAR component[qv::config::kComponentNameUnits] = {};
  qv::text::CopyBounded(
      component, qv::config::kComponentNameUnits,
      qv::config::ComponentFileName(printer, qv::config::kHelpComponentKey, qv::config::kHelpComponentDefault));
  if (!qv::config::IsDriverDependentFile(printer, component)) return 0;

  const std::u16string_view name(component);
  WCHAR language[4] = {};
  qv::config::GetLanguageCode(GetUserDefaultUILanguage(), language);
  std::u16string help(name.substr(0, 3));
  help += language;
  if (name.size() > 5) help += name.substr(5, 3);
  help += u".CHM::/qvhelp.txt";
  help.resize(std::min(help.size(), kHelpNameUnits - 1));

  WCHAR reference[kHelpPathUnits] = {};
  const DWORD tempUnits = GetTempPathW(kHelpPathUnits, reference);
  if (tempUnits == 0 || tempUnits >= kHelpPathUnits) return 0;
  if (!qv::text::AppendBounded(reference, kHelpPathUnits, help)) return 0;
  GetLongPathNameW(reference, reference, kHelpPathUnits);
  *path = reference;
  return 1;
}

}  // namespace qv::inject
