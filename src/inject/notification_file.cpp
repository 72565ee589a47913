// The notification job file that a status component on the same machine reads: one section per
// accounted job. The platform's private-profile writes are atomic between processes, so jobs
// of several programs announced at once all land.
#include <cstdio>
#include <cstring>
#include <string>

#include "inject/accounting.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/system_info.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/text/case.h"
#include "platform/text/codepage.h"

namespace qv::inject {

namespace {

bool IsDisabledForMachine() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quenvalle\\QV ORVL", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  DWORD value = 0, type = 0, size = sizeof value;
  const bool disabled = RegQueryValueExW(key, u"ORVLDisableAll", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                         &size) == ERROR_SUCCESS &&
                        size == sizeof value && value != 0;
  RegCloseKey(key);
  return disabled;
}

bool IsEnabledForPrinter(HANDLE printer) {
  DWORD value = 0, type = 0, needed = 0;
  return GetPrinterDataW(printer, u"ORVLNotifyEventSetting", &type, reinterpret_cast<BYTE*>(&value), sizeof value,
                         &needed) == ERROR_SUCCESS &&
         value == 1;
}

std::u16string WideOfAnsi(const char* text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

bool IsThisComputer(const char* machine) {
  char computer[128] = {};
  DWORD size = sizeof computer;
  if (!GetComputerNameA(computer, &size)) return false;
  return qv::text::EqualsNoCase(WideOfAnsi(machine), WideOfAnsi(computer));
}

}  // namespace

void WriteNotificationJobFile(HANDLE printer, DWORD jobId, const char* uuid, const char* user, const char* machine,
                              const char* domain) {
  if (IsDisabledForMachine() || !IsEnabledForPrinter(printer)) return;
  char folder[260] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &needed))
    return;
  // A name that would have to be cut would name another file: nothing is written then.
  char file[260];
  if (std::snprintf(file, sizeof file, "%s\\qvmorvl.job", folder) >= static_cast<int>(sizeof file)) return;

  const char* machineName = machine != nullptr ? machine : "";
  char section[150];
  std::snprintf(section, sizeof section, "%s-%d", machineName, static_cast<int>(jobId));
  if (user != nullptr) WritePrivateProfileStringA(section, "user", user, file);
  if (domain != nullptr) WritePrivateProfileStringA(section, "domain", domain, file);
  if (uuid != nullptr) WritePrivateProfileStringA(section, "guid", uuid, file);

  // Each job of another machine drops that machine's section of two jobs before, so the file
  // does not grow without end.
  if (machine != nullptr && !IsThisComputer(machine)) {
    char older[150];
    std::snprintf(older, sizeof older, "%s-%d", machineName, static_cast<int>(jobId) - 2);
    WritePrivateProfileStringA(older, nullptr, nullptr, file);
  }
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, file);
}

}  // namespace qv::inject
