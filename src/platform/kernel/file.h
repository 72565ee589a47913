// Files of the emulated machine opened through handles.
//
// Paths are Windows paths of the current machine (kernel/paths.h): looked up without regard to
// case, relative ones from the current directory, anything outside the machine refused with the
// mapping's error before the host file system is touched, and opened beneath the machine so that
// no link leads out (ERROR_ACCESS_DENIED). "NUL" (in any folder, any case, with any extension,
// also "\\.\NUL") opens the null device; the other reserved device names are refused with
// ERROR_ACCESS_DENIED. Share modes are honoured between the
// handles of this process (ERROR_SHARING_VIOLATION), not between processes.
#pragma once

#include "platform/win/access.h"
#include "platform/win/types.h"

inline constexpr DWORD FILE_READ_DATA = 0x0001;
inline constexpr DWORD FILE_WRITE_DATA = 0x0002;
inline constexpr DWORD FILE_APPEND_DATA = 0x0004;

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
inline constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

struct OVERLAPPED;  // asynchronous I/O is not offered: a non-null OVERLAPPED is refused
using LPOVERLAPPED = OVERLAPPED*;

// Dispositions: CREATE_NEW fails with ERROR_FILE_EXISTS over a file; CREATE_ALWAYS and OPEN_ALWAYS
// succeed over one with ERROR_ALREADY_EXISTS (0 when they made it); OPEN_EXISTING and
// TRUNCATE_EXISTING fail with ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND when the folder is
// missing). A folder cannot be opened (ERROR_ACCESS_DENIED). New files are made readable and
// writable by their owner and readable by others.
QV_PLATFORM_API HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                                   DWORD flagsAndAttributes, HANDLE templateFile);
// At the end of the file ReadFile succeeds with 0 bytes read.
QV_PLATFORM_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                              LPOVERLAPPED overlapped);
QV_PLATFORM_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                               LPOVERLAPPED overlapped);
// Answers the low 32 bits of the new position (the high ones in *distanceHigh when given);
// INVALID_SET_FILE_POINTER with an error set on failure (ERROR_NEGATIVE_SEEK before the start).
QV_PLATFORM_API DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
QV_PLATFORM_API BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                                      DWORD moveMethod);
QV_PLATFORM_API BOOL SetEndOfFile(HANDLE file);
QV_PLATFORM_API DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
QV_PLATFORM_API BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
QV_PLATFORM_API BOOL FlushFileBuffers(HANDLE file);
