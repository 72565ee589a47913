#include "devmode_operations/post_merge.h"

#include <cstring>
#include <optional>
#include <string>

#include "device/driver_environment.h"
#include "device/environment.h"
#include "device/printer_identity.h"
#include "device/user_name.h"
#include "devmode/devmode_zlib.h"
#include "devmode_operations/incoming_record.h"
#include "devmode_operations/program_facts.h"
#include "devmode/text_copy.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/text/wide.h"
#include "platform/win/errors.h"

namespace qv::devmode {

void LimitLargePageResolution(const IncomingRecord& in, const OEMDMPARAM& param);

namespace {

constexpr DWORD kFlagRememberAppName = 0x40000000;
constexpr DWORD kFlagLowerLargePageResolution = 0x00010000;
// "1" as the single-byte text the job counter is kept in, padded to five bytes.
constexpr BYTE kFirstJobCount[5] = {'1', 0, 0, 0, 0};

// The network user name recorded earlier, else the account name (nothing is recorded here).
std::optional<std::u16string> MergeUserName() {
  std::u16string name;
  if (qv::device::ReadStoredNetworkUserName(name)) return name;
  if (qv::device::ReadUserName(name, false)) return name;
  return std::nullopt;
}

void WriteUserFacts(OEMDevMode& r, const std::optional<std::u16string>& name, bool inSpooler) {
  if (!inSpooler) {
    if (r.userNameFixed == 0) {
      if (name) {
        PutText<WCHAR>(r.storeUserName, 257, *name);
        PutText<WCHAR>(r.separatorUserName, 256, *name);
      }
      r.storeUserName[256] = 0;
      CharUpperBuffW(r.storeUserName, static_cast<DWORD>(BoundedLength(r.storeUserName, 257)));
      r.separatorUserName[255] = 0;
    }
    if (const auto domain = qv::device::Environment::Instance().GetUserDomain()) {
      PutText<WCHAR>(r.userDomain, 256, std::u16string_view(*domain).substr(0, 255));
    }
  }
  if (name) {
    PutText<WCHAR>(r.userName, 256, *name);
    if (r.wmUseUserName) PutText<WCHAR>(r.wmText, 256, *name);
  }
}

// appFileName takes at most 14 bytes; true when the name fitted without cutting.
bool PutFileName(OEMDevMode& r, std::string_view name) {
  const std::string_view kept = name.substr(0, 14);
  PutText<char>(r.appFileName, sizeof r.appFileName, kept);
  return kept.size() == name.size();
}

void WriteProgramFacts(OEMDevMode& r, const IncomingRecord& in, HANDLE printer, bool inSpooler) {
  const ProgramFacts program = CurrentProgram();
  r.appFlags = program.flags;
  if (!inSpooler) {
    const bool fitted = PutFileName(r, program.fileNameUtf8);
    if (fitted && (r.appFlags & kFlagRememberAppName) && printer) {
      // Remembered for the spooler, which cannot see which program printed.
      qv::device::SetAppName(printer, reinterpret_cast<const BYTE*>(program.fileNameUtf8.c_str()),
                             static_cast<DWORD>(program.fileNameUtf8.size() + 1));
    }
    PutText<WCHAR>(r.appPath, 261, std::u16string_view(program.modulePath).substr(0, 259));
    if (program.fileDescription) {
      PutText<WCHAR>(r.appDescription, 32, std::u16string_view(*program.fileDescription).substr(0, 31));
    }
  } else if (in.IsCurrent() && in.Field<char>(offsetof(OEMDevMode, appFileName)) == 0 && printer) {
    qv::device::Block block;
    if (qv::device::GetAppName(printer, block) && block) {
      const std::string_view remembered(reinterpret_cast<const char*>(block.data.get()),
                                        BoundedLength(reinterpret_cast<const char*>(block.data.get()), block.size));
      if (FlagsOfProgram(remembered) & kFlagRememberAppName) PutFileName(r, remembered);
    }
  }
  r.remoteQueue = qv::device::IsRemoteConnection(printer);
}

// A printer that selects paper source and media type together codes media as sources above
// 1000.
void ApplyCombinedMedia(const IncomingRecord& in, const OEMDMPARAM& param, const OEMDevMode& r) {
  DEVMODEW* pubIn = param.pPublicDMIn;
  DEVMODEW* pubOut = param.pPublicDMOut;
  if (!pubIn || !pubOut) return;
  if (pubIn->dmDefaultSource <= 1000) return;  // checked first: the read is the costly part
  DWORD status = 0, type = 0, needed = 0;
  if (GetPrinterDataW(param.hPrinter, kCombinedMediaStatusValue, &type, reinterpret_cast<BYTE*>(&status),
                      sizeof status, &needed) != ERROR_SUCCESS ||
      status == 0) {
    return;
  }
  pubIn->dmMediaType = pubOut->dmMediaType = static_cast<DWORD>(pubOut->dmDefaultSource - 1000);
  if (in.Field<DWORD>(offsetof(OEMDevMode, rawSpooling))) {
    pubOut->dmDefaultSource = static_cast<SHORT>(r.paperDSource & 0xFFFF);
  }
}

bool WantsLargePageLimit(const IncomingRecord& in) {
  if (!in.IsCurrent()) return false;
  const DWORD setting = in.Field<DWORD>(offsetof(OEMDevMode, largePageResolution));
  return setting == 1 ||
         (setting == 0 && (in.Field<DWORD>(offsetof(OEMDevMode, appFlags)) & kFlagLowerLargePageResolution));
}

void UpdateJobCounter(HANDLE printer, OEMDevMode& r, DWORD remoteQueue) {
  // Opened first: making the key takes a write even when it exists, and it almost always does.
  DWORD disposition = 0;
  HKEY key = qv::device::OpenPresetUserKey(printer, false, &disposition);
  if (!key) key = qv::device::OpenPresetUserKey(printer, true, &disposition);
  if (!key) return;
  if (disposition == REG_CREATED_NEW_KEY) {
    RegSetValueExW(key, kJobCountValue, 0, REG_SZ, kFirstJobCount, sizeof kFirstJobCount);
    r.jobCounterNew = 1;
  } else {
    BYTE buffer[512] = {};
    DWORD type = 0, size = sizeof buffer;
    if (RegQueryValueExW(key, kJobCountValue, nullptr, &type, buffer, &size) != ERROR_SUCCESS) {
      RegSetValueExW(key, kJobCountValue, 0, REG_SZ, kFirstJobCount, sizeof kFirstJobCount);
    } else {
      r.remoteQueue = remoteQueue;  // the rule of the program facts, answered once per merge
    }
  }
  RegCloseKey(key);
}

}  // namespace

void PostMerge(DWORD /*mode*/, const OEMDMPARAM* param, OEMDevMode* record) {
  if (!param || !record) return;
  OEMDevMode& r = *record;
  const std::optional<std::u16string> name = MergeUserName();
  DevModeZLIB zlib;
  const IncomingRecord in = ExpandIncoming(zlib, param->pOEMDMIn);
  const bool inSpooler = InSpoolerProcess();

  WriteUserFacts(r, name, inSpooler);
  WriteProgramFacts(r, in, param->hPrinter, inSpooler);
  const DWORD remoteQueue = r.remoteQueue;
  ApplyCombinedMedia(in, *param, r);
  if (WantsLargePageLimit(in)) LimitLargePageResolution(in, *param);
  UpdateJobCounter(param->hPrinter, r, remoteQueue);
}

}  // namespace qv::devmode
