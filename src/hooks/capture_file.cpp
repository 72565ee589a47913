#include "hooks/capture_file.h"

#include <cstring>

#include "platform/kernel/file.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/handles.h"
#include "platform/spooler/spooler.h"
#include "platform/text/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::hooks {
namespace {

constexpr DWORD kResendPieceBytes = 4096;

// The record's name in UTF-16 into `path` (kCaptureFileBytes units); false when it names none.
bool NameOf(const OEMPDev& pdev, WCHAR (&path)[kCaptureFileBytes]) {
  const size_t bytes = strnlen(pdev.szCaptureFile, kCaptureFileBytes - 1);
  if (bytes == 0) return false;
  const int units = MultiByteToWideChar(CP_UTF8, 0, pdev.szCaptureFile, static_cast<int>(bytes), path,
                                        kCaptureFileBytes - 1);
  if (units <= 0) return false;
  path[units] = 0;
  return true;
}

bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// Copies the whole file to the printer once.
bool SendOnce(HANDLE printer, const WCHAR* name) {
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BYTE piece[kResendPieceBytes];
  bool sent = true;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, piece, sizeof piece, &read, nullptr)) {
      sent = false;
      break;
    }
    if (read == 0) break;
    DWORD written = 0;
    if (!WritePrinter(printer, piece, read, &written)) {
      sent = false;
      break;
    }
    if (written < read) {
      sent = Fail(ERROR_WRITE_FAULT);
      break;
    }
  }
  const DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  return sent;
}

}  // namespace

bool MakeCaptureFile(OEMPDev& pdev) {
  WCHAR folder[MAX_PATH] = {};
  const DWORD length = GetTempPathW(MAX_PATH, folder);
  if (length == 0) return false;
  if (length >= MAX_PATH) return Fail(ERROR_BUFFER_OVERFLOW);
  WCHAR name[MAX_PATH] = {};
  // The platform makes the file for its owner only.
  if (GetTempFileNameW(folder, u"QV_", 0, name) == 0) return false;
  char utf8[kCaptureFileBytes] = {};
  // Strict, so that the name read back is the name of this file.
  const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name, -1, utf8, kCaptureFileBytes, nullptr,
                                        nullptr);
  if (bytes <= 0) {
    // Too long for the record in UTF-8 (or not Unicode): the file is not kept, as nothing
    // could name it later.
    DeleteFileW(name);
    return Fail(ERROR_BUFFER_OVERFLOW);
  }
  std::memcpy(pdev.szCaptureFile, utf8, sizeof pdev.szCaptureFile);
  pdev.bCaptureToFile = TRUE;
  return true;
}

std::u16string CaptureFileName(const OEMPDev& pdev) {
  WCHAR path[kCaptureFileBytes] = {};
  return NameOf(pdev, path) ? std::u16string(path) : std::u16string();
}

DWORD AppendToCapture(const OEMPDev& pdev, const void* bytes, DWORD size) {
  WCHAR path[kCaptureFileBytes] = {};
  if (!NameOf(pdev, path)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  // A path of the machine: one outside it is refused when opened.
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  DWORD error = ERROR_SUCCESS;
  if (!WriteFile(file, bytes, size, &written, nullptr))
    error = GetLastError();
  else if (written < size)
    error = ERROR_WRITE_FAULT;
  CloseHandle(file);
  SetLastError(error);
  return written;
}

bool ResendCapture(HANDLE printer, const OEMPDev& pdev, int times) {
  WCHAR path[kCaptureFileBytes] = {};
  if (!NameOf(pdev, path)) return Fail(ERROR_FILE_NOT_FOUND);
  for (int pass = 0; pass < times; ++pass) {
    if (!SendOnce(printer, path)) return false;
  }
  return true;
}

void ForgetCaptureFile(OEMPDev& pdev) {
  // Called on failure paths too: the reason of the failure stays the last error.
  const DWORD error = GetLastError();
  WCHAR path[kCaptureFileBytes] = {};
  if (NameOf(pdev, path)) DeleteFileW(path);
  std::memset(pdev.szCaptureFile, 0, sizeof pdev.szCaptureFile);
  pdev.bCaptureToFile = FALSE;
  SetLastError(error);
}

}  // namespace qv::hooks
