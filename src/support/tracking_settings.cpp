#include "support/tracking_settings.h"

#include <cstring>

#include "platform/kernel/file_system.h"
#include "platform/kernel/folders.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::support {

namespace {

constexpr const WCHAR* kProfilerKey = u"SOFTWARE\\Quenvalle\\QVProfiler";

bool ReadDword(HKEY key, const WCHAR* name, DWORD* value) {
  DWORD type = 0;
  DWORD size = sizeof(*value);
  return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof(*value);
}

// The value is read as UTF-16 (at most 260 bytes) and converted to the ANSI code page.
void ReadLogFolder(HKEY key, char* folder, DWORD folderSize) {
  folder[0] = '\0';
  WCHAR text[MAX_PATH / 2 + 1] = {};
  DWORD type = 0;
  DWORD size = MAX_PATH;
  if (RegQueryValueExW(key, u"TrackMemoryLogLocation", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return;
  }
  text[size / sizeof(WCHAR) < MAX_PATH / 2 ? size / sizeof(WCHAR) : MAX_PATH / 2] = u'\0';
  if (text[0] == u'\0') return;
  const int length = WideCharToMultiByte(CP_ACP, 0, text, -1, folder, static_cast<int>(folderSize) - 1, nullptr, nullptr);
  if (length <= 1) {
    folder[0] = '\0';
    return;
  }
  std::size_t end = std::strlen(folder);
  if (folder[end - 1] != '\\') {
    folder[end++] = '\\';
    folder[end] = '\0';
  }

  WCHAR wide[MAX_PATH + 2] = {};
  if (MultiByteToWideChar(CP_ACP, 0, folder, -1, wide, MAX_PATH + 2) == 0) return;
  if (CreateDirectoryW(wide, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return;
  if (GetLastError() != ERROR_PATH_NOT_FOUND) return;
  // The configured folder's parent does not exist: the temporary folder serves instead.
  WCHAR temp[MAX_PATH + 1] = {};
  const DWORD tempLength = GetTempPathW(MAX_PATH + 1, temp);
  folder[0] = '\0';
  if (tempLength == 0 || tempLength > MAX_PATH) return;
  if (WideCharToMultiByte(CP_ACP, 0, temp, -1, folder, static_cast<int>(folderSize), nullptr, nullptr) == 0) {
    folder[0] = '\0';
  }
}

}  // namespace

TrackingMode TrackingModeOf(bool present, DWORD value) {
  if (!present || value == 0) return TrackingMode::kOff;
  switch (value) {
    case 2: return TrackingMode::kGuardPages;
    case 3: return TrackingMode::kProcessHeap;
    case 4: return TrackingMode::kRuntimeHeap;
    default: return TrackingMode::kPlain;
  }
}

void ReadTrackingSettings(TrackingSettings* settings) {
  *settings = TrackingSettings{};
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfilerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD value = 0;
  const bool present = ReadDword(key, u"TrackMemoryAllocation", &value);
  settings->mode = TrackingModeOf(present, value);
  if (settings->mode != TrackingMode::kOff) {
    ReadLogFolder(key, settings->logFolder, sizeof(settings->logFolder));
    if (DWORD failSize = 0; ReadDword(key, u"TrackMemoryFailSize", &failSize)) settings->failSize = failSize;
    if (DWORD append = 0; ReadDword(key, u"AppendCSLSymbolServerPath", &append)) settings->appendSymbolServerPath = append != 0;
  }
  RegCloseKey(key);
}

void RecordLeakReportPath(const char* path) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Quenvalle\\XPS-Drv", 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(key, u"LeakedModule", 0, REG_BINARY, reinterpret_cast<const BYTE*>(path),
                 static_cast<DWORD>(std::strlen(path)));
  RegCloseKey(key);
}

}  // namespace qv::support
