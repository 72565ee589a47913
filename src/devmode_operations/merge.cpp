#include "devmode_operations/merge.h"

#include <memory>

#include "device/driver_environment.h"
#include "devmode/convert_devmode.h"
#include "devmode/defaults.h"
#include "devmode/devmode_zlib.h"
#include "devmode_operations/incoming_record.h"
#include "devmode_operations/program_facts.h"
#include "devmode_operations/upgrade_settings.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::devmode {

namespace {

constexpr DWORD kVersion19 = 0x00010019;
constexpr DWORD kVersion20 = 0x00010020;

// "OldDriverVersion" (read with a 128-byte buffer) begins with "5.2".
bool OldDriverIs52(HANDLE printer) {
  WCHAR text[65] = {};  // 128 bytes offered, one unit more keeps the text terminated
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, kOldDriverVersionValue, &type, reinterpret_cast<BYTE*>(text), 128, &needed) !=
      ERROR_SUCCESS) {
    return false;
  }
  return text[0] == u'5' && text[1] == u'.' && text[2] == u'2';
}

void SetUpgradeComplete(HANDLE printer) {
  const DWORD value = kOEMDevModeVersion;
  SetPrinterDataW(printer, kUpgradeCompleteValue, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The TrueType rule: a device that takes downloaded TrueType in a PCL or its own language is not
// left with bitmaps.
void ApplyTrueTypeRule(const OEMDevMode& source, DEVMODEW* publicOut) {
  if (!publicOut) return;
  const bool downloadingPdl = source.pdlType == 1 || source.pdlType == 2 || source.pdlType == 5;
  if (source.ttDownloadMode == 2 && downloadingPdl && publicOut->dmTTOption == DMTT_BITMAP) {
    publicOut->dmTTOption = DMTT_DOWNLOAD;
  }
}

}  // namespace

bool Merge(qv::config::CQVRenderCommon* common, const OEMDMPARAM* param, OEMDevMode* record, DWORD mode,
           MergeFallback* fallback) {
  if (!param || !record) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  DevModeZLIB zlib;
  IncomingRecord in = ExpandIncoming(zlib, param->pOEMDMIn);

  // The public duplex reaches the record unless the administrator fixes it; the item is read
  // only when it could change something (every merge runs this).
  if (in && param->pPublicDMIn && in.Field<DWORD>(offsetof(OEMDevMode, manualDuplex)) == 0 &&
      in.Field<SHORT>(offsetof(OEMDevMode, duplex)) != param->pPublicDMIn->dmDuplex &&
      !DuplexFixedByConfiguration(param->hPrinter)) {
    in.Set<SHORT>(offsetof(OEMDevMode, duplex), param->pPublicDMIn->dmDuplex);
  }
  if (in && in.Version() == kVersion19 && param->hPrinter && OldDriverIs52(param->hPrinter)) {
    in.Set<DWORD>(offsetof(OEMDevMode, dwVersion), kVersion20);
  }

  std::unique_ptr<IConvertOEMDevMode> converter = in ? CreateConverter(in.bytes) : nullptr;
  std::unique_ptr<OEMDevMode> work;
  std::unique_ptr<UpgradeSettingsInfo> upgrade;
  const OEMDevMode* source = nullptr;
  DWORD sourceLength = 0;
  bool converterFailed = false;
  if (converter) {
    work.reset(new (std::nothrow) OEMDevMode{});
    if (work && Defaults(param, work.get()) &&
        converter->Convert(in.bytes, in.length, param->pPublicDMIn, work.get())) {
      source = work.get();
      sourceLength = kOEMDevModeSize;
      upgrade = std::make_unique<UpgradeSettingsInfo>(common);
      if (mode == OEMDM_CONVERT && InSpoolerProcess()) {
        upgrade->RecordUpgrade(param->hPrinter, converter->GetSourceVersion());
        SetUpgradeComplete(param->hPrinter);
      }
    } else {
      converterFailed = true;
    }
  } else if (in.IsCurrent()) {
    source = in.Record();
    sourceLength = in.length;
  } else {
    // No record, or a version that no converter reads: a later conversion must not count as
    // done.
    if (param->hPrinter) qv::device::DeletePrinterDataValue(param->hPrinter, kUpgradeCompleteValue);
    if (in) {
      source = in.Record();
      sourceLength = in.length;
    }
  }

  if (!source || sourceLength != kOEMDevModeSize || converterFailed) {
    if (fallback) {
      using Cause = MergeFallback::Cause;
      *fallback = {.cause = !param->pOEMDMIn ? Cause::kNoRecord
                            : !in           ? Cause::kNotExpanded
                            : converter     ? Cause::kConvertFailed
                                            : Cause::kWrongLength,
                   .size = in.Field<DWORD>(offsetof(OEMDevMode, dwSize)),
                   .version = in.Version(),
                   .length = in.length,
                   .convert = converter ? converter->LastFailure() : ConvertFailure{}};
    }
    Defaults(param, record);
    return true;
  }
  if (fallback) *fallback = {};
  ApplyTrueTypeRule(*source, param->pPublicDMOut);
  FillMergeGroups(*source, *record, *param, mode);
  if (upgrade) upgrade->ApplyUpgrade(param->hPrinter, param->pPublicDMOut, record);
  return true;
}

}  // namespace qv::devmode
