// Module resources: string tables and other resources of the modules this project builds,
// read from their resource section (kernel/resource_format.h).
//
// A module's resources are read from its file (kernel/module.h, qv::kernel::ModuleHostPath);
// the null module is the process's program. Types and names are numeric ids
// (MAKEINTRESOURCEW); a text name "#123" stands for id 123, any other text name is not found.
// A module without a resource section answers ERROR_RESOURCE_DATA_NOT_FOUND; a missing type,
// name or language ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND or
// ERROR_RESOURCE_LANG_NOT_FOUND.
//
// Resource data stays valid for the life of the process (the platform keeps every section it
// has read, once per file version), so an HRSRC and the data of LoadResource outlive
// FreeLibrary. LoadResource and SizeofResource check that the HRSRC is one the platform gave.
#pragma once

#include "platform/win/types.h"

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)

#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_VERSION MAKEINTRESOURCEW(16)

inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD SUBLANG_NEUTRAL = 0x00;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;
inline constexpr DWORD ERROR_RESOURCE_ENUM_USER_STOP = 15106;

using ENUMRESTYPEPROCW = BOOL (*)(HMODULE module, LPWSTR type, LONG_PTR param);
using ENUMRESLANGPROCW = BOOL (*)(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR param);

// Language neutral (0): as FindResourceW. Any other language: that language only.
QV_PLATFORM_API HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
// The language-neutral entry, else the user's UI language, else U.S. English, else the first.
QV_PLATFORM_API HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The address of the resource's data (the HGLOBAL is that address); null for an unknown HRSRC
// (ERROR_INVALID_HANDLE).
QV_PLATFORM_API HGLOBAL LoadResource(HMODULE module, HRSRC resource);
QV_PLATFORM_API LPVOID LockResource(HGLOBAL data);
// 0 for an unknown HRSRC (ERROR_INVALID_HANDLE).
QV_PLATFORM_API DWORD SizeofResource(HMODULE module, HRSRC resource);
// Each distinct type, in ascending order, until the callback answers FALSE (then FALSE with
// ERROR_RESOURCE_ENUM_USER_STOP). A module without resources: FALSE.
QV_PLATFORM_API BOOL EnumResourceTypesW(HMODULE module, ENUMRESTYPEPROCW callback, LONG_PTR param);
// Each language of the type and name, in ascending order, as EnumResourceTypesW.
QV_PLATFORM_API BOOL EnumResourceLanguagesW(HMODULE module, LPCWSTR type, LPCWSTR name, ENUMRESLANGPROCW callback,
                                            LONG_PTR param);
// The string of the id from the module's string table (FindResourceW's languages). With a
// bufferMax of 0 the buffer receives a read-only pointer to the string inside the resource
// (not terminated) and the answer is its length. Otherwise at most bufferMax - 1 units are
// copied and terminated; the answer is the count copied, 0 for a string that is missing or
// empty.
QV_PLATFORM_API int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);
