// Version information of files, read from the version resource in their resource section
// (kernel/resource_format.h). A file without the section, or without a version resource in it,
// has no version information: GetFileVersionInfoSizeW answers 0 with
// ERROR_RESOURCE_DATA_NOT_FOUND or ERROR_RESOURCE_TYPE_NOT_FOUND. A file that cannot be opened
// answers the file error (ERROR_FILE_NOT_FOUND ...). Paths are Windows paths of the machine.
//
// The block that GetFileVersionInfoW fills is the platform's own layout; only VerQueryValueW
// reads it. It holds no pointers, so it may be copied.
#pragma once

#include <cstddef>

#include "platform/win/types.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(offsetof(VS_FIXEDFILEINFO, dwSignature) == 0);
static_assert(offsetof(VS_FIXEDFILEINFO, dwStrucVersion) == 4);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileVersionMS) == 8);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileVersionLS) == 12);
static_assert(offsetof(VS_FIXEDFILEINFO, dwProductVersionMS) == 16);
static_assert(offsetof(VS_FIXEDFILEINFO, dwProductVersionLS) == 20);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileFlagsMask) == 24);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileFlags) == 28);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileOS) == 32);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileType) == 36);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileSubtype) == 40);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileDateMS) == 44);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileDateLS) == 48);
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
inline constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
inline constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004;
inline constexpr DWORD VFT_APP = 1;
inline constexpr DWORD VFT_DLL = 2;

// The size of the block that GetFileVersionInfoW needs; *handle (when given) is set to 0.
QV_PLATFORM_API DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
// Fills data with at most length bytes of the block; a block cut short answers only the values
// that were copied whole.
QV_PLATFORM_API BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
// Queries "\" (the VS_FIXEDFILEINFO, *length its size in bytes), "\VarFileInfo\Translation"
// (pairs of WORD language and WORD code page, *length in bytes) and
// "\StringFileInfo\<language><code page>\<name>" (the text, *length in units with the
// terminator). Keys compare without regard to case. *buffer points into block. A key that is
// not there: FALSE, *length 0.
QV_PLATFORM_API BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);
