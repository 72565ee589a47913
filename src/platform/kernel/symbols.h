// The symbol handler: function, source file and line of a code address in this process.
//
// A session is opened per process handle with SymInitialize and holds what it has read until
// SymCleanup. Symbols come from each module's symbol tables (also its hidden functions when the
// module is not stripped) and lines from its DWARF line tables; a module loaded after the
// session began is picked up on the first lookup that misses. File names are the paths the
// compiler recorded. The handler is not reentrant: callers serialise their calls, as on the
// platform.
#pragma once

#include "platform/win/types.h"

using PCHAR = char*;
using PDWORD64 = DWORD64*;

inline constexpr DWORD SYMOPT_CASE_INSENSITIVE = 0x00000001;
inline constexpr DWORD SYMOPT_UNDNAME = 0x00000002;
inline constexpr DWORD SYMOPT_DEFERRED_LOADS = 0x00000004;
inline constexpr DWORD SYMOPT_LOAD_LINES = 0x00000010;
inline constexpr DWORD SYMOPT_DEBUG = 0x80000000;

// Name holds MaxNameLen characters including the terminator; the caller allocates the record
// with room for them behind it.
struct SYMBOL_INFO {
  ULONG SizeOfStruct;
  ULONG TypeIndex;
  ULONGLONG Reserved[2];
  ULONG Index;
  ULONG Size;
  ULONGLONG ModBase;
  ULONG Flags;
  ULONGLONG Value;
  ULONGLONG Address;
  ULONG Register;
  ULONG Scope;
  ULONG Tag;
  ULONG NameLen;
  ULONG MaxNameLen;
  CHAR Name[1];
};
using PSYMBOL_INFO = SYMBOL_INFO*;
static_assert(offsetof(SYMBOL_INFO, TypeIndex) == 4);
static_assert(offsetof(SYMBOL_INFO, Reserved) == 8);
static_assert(offsetof(SYMBOL_INFO, Index) == 24);
static_assert(offsetof(SYMBOL_INFO, Size) == 28);
static_assert(offsetof(SYMBOL_INFO, ModBase) == 32);
static_assert(offsetof(SYMBOL_INFO, Flags) == 40);
static_assert(offsetof(SYMBOL_INFO, Value) == 48);
static_assert(offsetof(SYMBOL_INFO, Address) == 56);
static_assert(offsetof(SYMBOL_INFO, Register) == 64);
static_assert(offsetof(SYMBOL_INFO, Scope) == 68);
static_assert(offsetof(SYMBOL_INFO, Tag) == 72);
static_assert(offsetof(SYMBOL_INFO, NameLen) == 76);
static_assert(offsetof(SYMBOL_INFO, MaxNameLen) == 80);
static_assert(offsetof(SYMBOL_INFO, Name) == 84);
static_assert(sizeof(SYMBOL_INFO) == 88);

// FileName points into the session and stays valid until SymCleanup.
struct IMAGEHLP_LINE64 {
  DWORD SizeOfStruct;
  PVOID Key;
  DWORD LineNumber;
  PCHAR FileName;
  DWORD64 Address;
};
using PIMAGEHLP_LINE64 = IMAGEHLP_LINE64*;
static_assert(offsetof(IMAGEHLP_LINE64, Key) == 8);
static_assert(offsetof(IMAGEHLP_LINE64, LineNumber) == 16);
static_assert(offsetof(IMAGEHLP_LINE64, FileName) == 24);
static_assert(offsetof(IMAGEHLP_LINE64, Address) == 32);
static_assert(sizeof(IMAGEHLP_LINE64) == 40);

// Options apply to the sessions of the process; answers the options now in force.
// SYMOPT_UNDNAME gives C++ names without their parameter lists ("ns::Class::Method").
QV_PLATFORM_API DWORD SymSetOptions(DWORD SymOptions);
QV_PLATFORM_API DWORD SymGetOptions();
// Opens the session of hProcess (which must be this process's handle or a pseudo-handle for
// it); fInvadeProcess reads the loaded modules at once. A second initialisation of the same
// handle fails with ERROR_INVALID_PARAMETER until it is cleaned up. libdw is loaded by the
// first call, not at start-up; when it cannot be loaded the call fails with ERROR_MOD_NOT_FOUND
// and the reason is written once to standard error.
QV_PLATFORM_API BOOL SymInitialize(HANDLE hProcess, PCSTR UserSearchPath, BOOL fInvadeProcess);
QV_PLATFORM_API BOOL SymCleanup(HANDLE hProcess);
// The search path is where separate debug files are looked for (";"-separated folders).
QV_PLATFORM_API BOOL SymGetSearchPath(HANDLE hProcess, PSTR SearchPath, DWORD SearchPathLength);
QV_PLATFORM_API BOOL SymSetSearchPath(HANDLE hProcess, PCSTR SearchPath);
// The function that contains Address. ERROR_MOD_NOT_FOUND when no module holds the address,
// ERROR_INVALID_ADDRESS when the module has no symbol for it.
QV_PLATFORM_API BOOL SymFromAddr(HANDLE hProcess, DWORD64 Address, PDWORD64 Displacement, PSYMBOL_INFO Symbol);
// The source line whose code contains dwAddr.
QV_PLATFORM_API BOOL SymGetLineFromAddr64(HANDLE hProcess, DWORD64 dwAddr, PDWORD pdwDisplacement,
                                          PIMAGEHLP_LINE64 Line);
