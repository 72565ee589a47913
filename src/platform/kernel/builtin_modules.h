// Built-in modules: system libraries (Ws2_32.dll, ...) that the platform provides as tables of
// functions instead of files. LoadLibraryW of a bare name looks here first, without regard to
// case and with ".dll" implied; GetProcAddress answers from the table.
//
//   qv::kernel::RegisterBuiltinModule(u"Ws2_32.dll", {{"inet_pton", &qv_inet_pton}, ...});
//
// Registering a name again replaces its exports; the module's HMODULE stays the same and stays
// valid for the life of the process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/types.h"

namespace qv::kernel {

struct BuiltinExport {
  template <typename F>
  BuiltinExport(std::string exportName, F* function)
      : name(std::move(exportName)), proc(reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function))) {}
  std::string name;
  FARPROC proc;
};

// present, when given, says whether the module exists on the current machine (a library that
// only some machines have); an absent module is not found by name.
QV_PLATFORM_API HMODULE RegisterBuiltinModule(std::u16string_view name, std::vector<BuiltinExport> exports,
                                              bool (*present)() = nullptr);

// Internal to the platform layer.
struct BuiltinModule {
  std::u16string name;
  std::vector<BuiltinExport> exports;
  bool (*present)() = nullptr;
};
// The module of a bare file name ("ws2_32", "WS2_32.DLL"), or null.
HMODULE FindBuiltinModule(std::u16string_view fileName);
// The record behind a handle, or null when the handle is no built-in module.
const BuiltinModule* BuiltinModuleOf(HMODULE module);
FARPROC BuiltinExportOf(HMODULE module, std::string_view name);

}  // namespace qv::kernel
