// Modules: LoadLibraryW and friends over dlopen, plus the built-in modules of
// kernel/builtin_modules.h.
//
// An HMODULE is the address at which a module is mapped (as on Windows), or the record of a
// built-in module. Lookup of a name: a bare name is first a built-in module (without regard to
// case, ".dll" implied when the name has no extension), then a module already loaded under
// that file name, then a file in C:\Windows\System32, then in the folder of the process image.
// A name with a path is a path of the machine. Files are loaded with dlopen(RTLD_NOW |
// RTLD_LOCAL); a module loaded as a data file or an image resource is loaded the same way, so
// its constructors run. Missing: ERROR_MOD_NOT_FOUND; not a shared object: ERROR_BAD_EXE_FORMAT.
//
// GetModuleFileNameW: the null module, and GetModuleHandleW(NULL), which is a handle of its own
// rather than the executable's mapping, answer the process image path (kernel/process.h); a module in
// the machine answers its Windows path; a built-in module C:\Windows\System32\<name>; a module
// outside the machine (the test executable, a module loaded from the build tree) answers
// C:\Windows\System32\spool\drivers\x64\3\<its file name>, where the driver's files live.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/win/types.h"

inline constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
inline constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
inline constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;
inline constexpr DWORD LOAD_IGNORE_CODE_AUTHZ_LEVEL = 0x00000010;
inline constexpr DWORD LOAD_LIBRARY_AS_IMAGE_RESOURCE = 0x00000020;
inline constexpr DWORD LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE = 0x00000040;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR = 0x00000100;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_APPLICATION_DIR = 0x00000200;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_USER_DIRS = 0x00000400;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = 0x00001000;

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x00000001;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;

QV_PLATFORM_API HMODULE LoadLibraryW(LPCWSTR fileName);
// file must be null; flags are accepted as listed above.
QV_PLATFORM_API HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
// Only the module's own exports (not those of the libraries it uses); ordinals are not offered.
QV_PLATFORM_API FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
QV_PLATFORM_API BOOL FreeLibrary(HMODULE module);
// The length copied without the terminator; a short buffer gets the path cut and terminated,
// and the answer is size with ERROR_INSUFFICIENT_BUFFER.
QV_PLATFORM_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// Null: the process. Otherwise a built-in module or a module loaded through LoadLibraryW, by
// file name (".dll" implied) or by path. No reference is added.
QV_PLATFORM_API HMODULE GetModuleHandleW(LPCWSTR moduleName);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, moduleName is an address inside the module.
// A reference is added unless GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT (or _PIN) is given.
QV_PLATFORM_API BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);

namespace qv::kernel {
// A procedure address as the function type it has. The cast goes through void (*)(), the one
// function type that -Wcast-function-type lets stand for any other.
template <typename F>
F ProcAs(FARPROC proc) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
}
// The host file of a module (for the platform's resource and version readers); nullopt for
// built-in modules and unknown handles.
QV_PLATFORM_API std::optional<std::filesystem::path> ModuleHostPath(HMODULE module);
}  // namespace qv::kernel
