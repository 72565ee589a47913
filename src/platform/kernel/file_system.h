// Files and folders of the emulated machine by name: delete, copy, move, folders, attributes
// and searches. Paths as in kernel/file.h; nothing outside the machine is reachable.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/kernel/file.h"
#include "platform/win/types.h"

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
inline constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
static_assert(offsetof(WIN32_FIND_DATAW, ftCreationTime) == 4);
static_assert(offsetof(WIN32_FIND_DATAW, ftLastAccessTime) == 12);
static_assert(offsetof(WIN32_FIND_DATAW, ftLastWriteTime) == 20);
static_assert(offsetof(WIN32_FIND_DATAW, nFileSizeHigh) == 28);
static_assert(offsetof(WIN32_FIND_DATAW, nFileSizeLow) == 32);
static_assert(offsetof(WIN32_FIND_DATAW, dwReserved0) == 36);
static_assert(offsetof(WIN32_FIND_DATAW, dwReserved1) == 40);
static_assert(offsetof(WIN32_FIND_DATAW, cFileName) == 44);
static_assert(offsetof(WIN32_FIND_DATAW, cAlternateFileName) == 564);
static_assert(sizeof(WIN32_FIND_DATAW) == 592);

// ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when missing, ERROR_ACCESS_DENIED for a folder,
// ERROR_SHARING_VIOLATION while a handle that does not share deletion is open.
QV_PLATFORM_API BOOL DeleteFileW(LPCWSTR fileName);
// failIfExists: ERROR_FILE_EXISTS over an existing target.
QV_PLATFORM_API BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);
// ERROR_ALREADY_EXISTS over an existing target without MOVEFILE_REPLACE_EXISTING. Moves that
// wait for a restart are not offered (ERROR_NOT_SUPPORTED).
QV_PLATFORM_API BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);
QV_PLATFORM_API BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);
// ERROR_ALREADY_EXISTS when there is one, ERROR_PATH_NOT_FOUND without its parent.
QV_PLATFORM_API BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);
// ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY for a file.
QV_PLATFORM_API BOOL RemoveDirectoryW(LPCWSTR pathName);
// FILE_ATTRIBUTE_DIRECTORY for folders, FILE_ATTRIBUTE_ARCHIVE for files (with
// FILE_ATTRIBUTE_READONLY when the owner may not write); INVALID_FILE_ATTRIBUTES when missing.
QV_PLATFORM_API DWORD GetFileAttributesW(LPCWSTR fileName);

// The long form of an existing path. This machine keeps no short (8.3) names, so the path comes
// back as given once it is known to exist; source and target may be the same buffer. The length
// without the terminator when it fits, otherwise the size needed with the terminator (target
// untouched); 0 with GetFileAttributesW's error for a missing path (target untouched).
QV_PLATFORM_API DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength);

// The last component may hold the wildcards * and ? (matched without regard to case; "*.*"
// matches every name). Folders other than the root list "." and ".." too. No match:
// ERROR_FILE_NOT_FOUND; a missing folder: ERROR_PATH_NOT_FOUND; the end: ERROR_NO_MORE_FILES.
QV_PLATFORM_API HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
QV_PLATFORM_API BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData);
QV_PLATFORM_API BOOL FindClose(HANDLE findFile);

namespace qv::kernel {
// Whether name matches the pattern with * and ?, without regard to case.
QV_PLATFORM_API bool MatchesWildcard(std::u16string_view pattern, std::u16string_view name);
}  // namespace qv::kernel
