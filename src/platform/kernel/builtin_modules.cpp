#include "platform/kernel/builtin_modules.h"

#include <memory>
#include <mutex>

#include "platform/text/case.h"

namespace qv::kernel {

namespace {

std::mutex g_mutex;
std::vector<std::unique_ptr<BuiltinModule>>& Modules() {
  static auto* modules = new std::vector<std::unique_ptr<BuiltinModule>>;  // handles outlive everything
  return *modules;
}

// "ws2_32" and "ws2_32.dll" name the same module; a trailing dot means "no extension".
std::u16string WithExtension(std::u16string_view name) {
  std::u16string out(name);
  if (!out.empty() && out.back() == u'.') out.pop_back();
  else if (out.find(u'.') == std::u16string::npos) out += u".dll";
  return out;
}

BuiltinModule* Find(std::u16string_view fileName) {
  std::u16string wanted = WithExtension(fileName);
  for (auto& m : Modules())
    if (text::EqualsNoCase(WithExtension(m->name), wanted)) return m.get();
  return nullptr;
}

}  // namespace

HMODULE RegisterBuiltinModule(std::u16string_view name, std::vector<BuiltinExport> exports, bool (*present)()) {
  std::lock_guard lock(g_mutex);
  BuiltinModule* m = Find(name);
  if (!m) {
    Modules().push_back(std::make_unique<BuiltinModule>());
    m = Modules().back().get();
    m->name = name;
  }
  m->exports = std::move(exports);
  m->present = present;
  return reinterpret_cast<HMODULE>(m);
}

HMODULE FindBuiltinModule(std::u16string_view fileName) {
  bool (*present)() = nullptr;
  BuiltinModule* m = nullptr;
  {
    std::lock_guard lock(g_mutex);
    m = Find(fileName);
    if (m) present = m->present;
  }
  // Asked outside the lock: the answer may read the machine.
  if (present && !present()) return nullptr;
  return reinterpret_cast<HMODULE>(m);
}

const BuiltinModule* BuiltinModuleOf(HMODULE module) {
  std::lock_guard lock(g_mutex);
  for (auto& m : Modules())
    if (reinterpret_cast<HMODULE>(m.get()) == module) return m.get();
  return nullptr;
}

FARPROC BuiltinExportOf(HMODULE module, std::string_view name) {
  std::lock_guard lock(g_mutex);
  for (auto& m : Modules()) {
    if (reinterpret_cast<HMODULE>(m.get()) != module) continue;
    for (const auto& e : m->exports)
      if (e.name == name) return e.proc;
  }
  return nullptr;
}

}  // namespace qv::kernel
