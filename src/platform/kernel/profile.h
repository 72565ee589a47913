// Private-profile (INI) files.
//
// A bare file name lives in C:\Windows; other names are Windows paths of the machine. Files are
// read as UTF-16LE when they start with its byte-order mark (UTF-8 with its mark is read too),
// otherwise as text of the ANSI code page, and are written back in the form they had; new
// files are ANSI. Section and key names compare without regard to case. Every call reads the
// file, and every write rewrites it at once, so there is nothing to flush and two processes see
// each other's writes. A write is one step for every process of the machine: it holds a lock on
// the file's folder while it reads, changes and writes the file, and writes a new file that it
// renames over the old one, so two processes that write different sections at once both land
// and a reader never sees half a file. (A file that is a link is written through in place.)
#pragma once

#include "platform/win/types.h"

// With a null section: the section names; with a null key: the keys of the section; each
// terminated, the list ending with a second terminator. A list too long is cut and ends with
// two terminators, and the answer is size - 2. A single value too long is cut and terminated,
// and the answer is size - 1. Otherwise the answer is the count copied without the (last)
// terminator. A missing key gives the default (trailing blanks removed; null is empty) and
// ERROR_FILE_NOT_FOUND.
QV_PLATFORM_API DWORD GetPrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultValue,
                                               LPWSTR returnedString, DWORD size, LPCWSTR fileName);
// The key's value as a decimal number (leading digits; a negative value reads as 0), else the default.
QV_PLATFORM_API UINT GetPrivateProfileIntW(LPCWSTR appName, LPCWSTR keyName, INT defaultValue, LPCWSTR fileName);
// A null value deletes the key, a null key the whole section; section, key and value all null
// flush (nothing to do, TRUE). A value is written up to its first line break.
QV_PLATFORM_API BOOL WritePrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR string, LPCWSTR fileName);

// The same with texts of the ANSI code page (converted to UTF-16 and back).
QV_PLATFORM_API DWORD GetPrivateProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR defaultValue,
                                               LPSTR returnedString, DWORD size, LPCSTR fileName);
QV_PLATFORM_API BOOL WritePrivateProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR string, LPCSTR fileName);
