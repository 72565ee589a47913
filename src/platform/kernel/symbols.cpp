#include "platform/kernel/symbols.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/kernel/system_library.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

constinit qv::kernel::SystemLibrary g_libdw("libdw.so.1", "symbol lookup", "libdw1");

// The libdwfl functions that the handler uses, each with its declared type.
struct Dw {
  decltype(dwfl_begin)* begin;
  decltype(dwfl_end)* end;
  decltype(dwfl_report_begin)* reportBegin;
  decltype(dwfl_linux_proc_report)* procReport;
  decltype(dwfl_report_end)* reportEnd;
  decltype(dwfl_linux_proc_find_elf)* procFindElf;
  decltype(dwfl_standard_find_debuginfo)* standardFindDebuginfo;
  decltype(dwfl_addrmodule)* addrModule;
  decltype(dwfl_module_addrinfo)* moduleAddrInfo;
  decltype(dwfl_module_info)* moduleInfo;
  decltype(dwfl_module_getsrc)* moduleGetSrc;
  decltype(dwfl_lineinfo)* lineInfo;

  bool Complete() const {
    return begin && end && reportBegin && procReport && reportEnd && procFindElf && standardFindDebuginfo &&
           addrModule && moduleAddrInfo && moduleInfo && moduleGetSrc && lineInfo;
  }
};

// The functions, loaded by the first SymInitialize; null when libdw cannot be had.
const Dw* Functions() {
  static const Dw* const functions = []() -> const Dw* {
    using qv::kernel::Function;
    static Dw dw{Function<decltype(dwfl_begin)>(g_libdw, "dwfl_begin"),
                 Function<decltype(dwfl_end)>(g_libdw, "dwfl_end"),
                 Function<decltype(dwfl_report_begin)>(g_libdw, "dwfl_report_begin"),
                 Function<decltype(dwfl_linux_proc_report)>(g_libdw, "dwfl_linux_proc_report"),
                 Function<decltype(dwfl_report_end)>(g_libdw, "dwfl_report_end"),
                 Function<decltype(dwfl_linux_proc_find_elf)>(g_libdw, "dwfl_linux_proc_find_elf"),
                 Function<decltype(dwfl_standard_find_debuginfo)>(g_libdw, "dwfl_standard_find_debuginfo"),
                 Function<decltype(dwfl_addrmodule)>(g_libdw, "dwfl_addrmodule"),
                 Function<decltype(dwfl_module_addrinfo)>(g_libdw, "dwfl_module_addrinfo"),
                 Function<decltype(dwfl_module_info)>(g_libdw, "dwfl_module_info"),
                 Function<decltype(dwfl_module_getsrc)>(g_libdw, "dwfl_module_getsrc"),
                 Function<decltype(dwfl_lineinfo)>(g_libdw, "dwfl_lineinfo")};
    return dw.Complete() ? &dw : nullptr;
  }();
  return functions;
}

// Only called where a session exists, so after Functions() answered.
const Dw& Loaded() { return *Functions(); }

struct Session {
  Dwfl_Callbacks callbacks{};
  std::string searchPath;
  std::string debuginfoFolders;  // the search path in libdw's ":"-separated form
  char* debuginfoPath = nullptr;
  Dwfl* dwfl = nullptr;
  bool reported = false;
  ~Session() {
    if (dwfl) Loaded().end(dwfl);
  }
};

std::mutex g_mutex;
DWORD g_options = SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS;
std::map<HANDLE, std::unique_ptr<Session>>& Sessions() {
  static auto* sessions = new std::map<HANDLE, std::unique_ptr<Session>>();  // outlives static destructors
  return *sessions;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

void SetFolders(Session& s, const char* path) {
  s.searchPath = path ? path : "";
  s.debuginfoFolders = s.searchPath;
  std::replace(s.debuginfoFolders.begin(), s.debuginfoFolders.end(), ';', ':');
  s.debuginfoPath = s.debuginfoFolders.empty() ? nullptr : s.debuginfoFolders.data();
}

// Reads the process's loaded modules (again, so that modules loaded since are found).
void ReportModules(Session& s) {
  Loaded().reportBegin(s.dwfl);
  Loaded().procReport(s.dwfl, getpid());
  Loaded().reportEnd(s.dwfl, nullptr, nullptr);
  s.reported = true;
}

Session* SessionOf(HANDLE process) {
  auto& sessions = Sessions();
  auto it = sessions.find(process);
  return it == sessions.end() ? nullptr : it->second.get();
}

Dwfl_Module* ModuleOf(Session& s, DWORD64 address) {
  if (!s.reported) ReportModules(s);
  Dwfl_Module* module = Loaded().addrModule(s.dwfl, address);
  if (!module) {
    ReportModules(s);
    module = Loaded().addrModule(s.dwfl, address);
  }
  return module;
}

// "ns::Class::Method(int) const" -> "ns::Class::Method": the undecorated form the platform's
// handler gives, without the parameter list and what follows it.
std::string WithoutParameters(std::string name) {
  const auto close = name.rfind(')');
  if (close == std::string::npos) return name;
  int depth = 0;
  for (std::size_t i = close + 1; i-- > 0;) {
    if (name[i] == ')') ++depth;
    if (name[i] == '(' && --depth == 0) {
      name.resize(i);
      break;
    }
  }
  return name;
}

std::string Undecorated(const char* mangled) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  if (status != 0 || !demangled) return mangled;
  std::string name = WithoutParameters(demangled);
  std::free(demangled);
  return name;
}

}  // namespace

DWORD SymSetOptions(DWORD options) {
  std::lock_guard lock(g_mutex);
  g_options = options;
  return g_options;
}

DWORD SymGetOptions() {
  std::lock_guard lock(g_mutex);
  return g_options;
}

BOOL SymInitialize(HANDLE hProcess, PCSTR userSearchPath, BOOL fInvadeProcess) {
  std::lock_guard lock(g_mutex);
  if (SessionOf(hProcess)) return Fail(ERROR_INVALID_PARAMETER);
  if (!Functions()) return Fail(ERROR_MOD_NOT_FOUND);
  auto session = std::make_unique<Session>();
  SetFolders(*session, userSearchPath);
  session->callbacks.find_elf = Loaded().procFindElf;
  session->callbacks.find_debuginfo = Loaded().standardFindDebuginfo;
  session->callbacks.debuginfo_path = &session->debuginfoPath;
  session->dwfl = Loaded().begin(&session->callbacks);
  if (!session->dwfl) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  if (fInvadeProcess) ReportModules(*session);
  Sessions().emplace(hProcess, std::move(session));
  return TRUE;
}

BOOL SymCleanup(HANDLE hProcess) {
  std::lock_guard lock(g_mutex);
  if (Sessions().erase(hProcess) == 0) return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

BOOL SymGetSearchPath(HANDLE hProcess, PSTR searchPath, DWORD length) {
  std::lock_guard lock(g_mutex);
  Session* s = SessionOf(hProcess);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  if (!searchPath || length == 0) return Fail(ERROR_INVALID_PARAMETER);
  if (s->searchPath.size() + 1 > length) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(searchPath, s->searchPath.c_str(), s->searchPath.size() + 1);
  return TRUE;
}

BOOL SymSetSearchPath(HANDLE hProcess, PCSTR searchPath) {
  std::lock_guard lock(g_mutex);
  Session* s = SessionOf(hProcess);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  SetFolders(*s, searchPath);
  return TRUE;
}

BOOL SymFromAddr(HANDLE hProcess, DWORD64 address, PDWORD64 displacement, PSYMBOL_INFO symbol) {
  std::lock_guard lock(g_mutex);
  Session* s = SessionOf(hProcess);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  if (!symbol || symbol->SizeOfStruct < sizeof(SYMBOL_INFO)) return Fail(ERROR_INVALID_PARAMETER);
  Dwfl_Module* module = ModuleOf(*s, address);
  if (!module) return Fail(ERROR_MOD_NOT_FOUND);

  GElf_Off offset = 0;
  GElf_Sym sym{};
  const char* raw = Loaded().moduleAddrInfo(module, address, &offset, &sym, nullptr, nullptr, nullptr);
  if (!raw) {
    // Modules without a symbol table still name their exported functions.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(address), &info) || !info.dli_sname) return Fail(ERROR_INVALID_ADDRESS);
    raw = info.dli_sname;
    offset = address - reinterpret_cast<DWORD64>(info.dli_saddr);
    sym.st_size = 0;
  }
  const std::string name = (g_options & SYMOPT_UNDNAME) ? Undecorated(raw) : std::string(raw);

  Dwarf_Addr moduleBase = 0;
  Loaded().moduleInfo(module, nullptr, &moduleBase, nullptr, nullptr, nullptr, nullptr, nullptr);
  const ULONG maxName = symbol->MaxNameLen;
  std::memset(symbol, 0, offsetof(SYMBOL_INFO, Name));
  symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol->MaxNameLen = maxName;
  symbol->ModBase = moduleBase;
  symbol->Address = address - offset;
  symbol->Size = static_cast<ULONG>(sym.st_size);
  symbol->Tag = 5;  // SymTagFunction
  symbol->NameLen = static_cast<ULONG>(name.size());
  if (maxName > 0) {
    const std::size_t copied = std::min<std::size_t>(name.size(), maxName - 1);
    std::memcpy(symbol->Name, name.data(), copied);
    symbol->Name[copied] = '\0';
  }
  if (displacement) *displacement = offset;
  return TRUE;
}

BOOL SymGetLineFromAddr64(HANDLE hProcess, DWORD64 address, PDWORD displacement, PIMAGEHLP_LINE64 line) {
  std::lock_guard lock(g_mutex);
  Session* s = SessionOf(hProcess);
  if (!s) return Fail(ERROR_INVALID_HANDLE);
  if (!line) return Fail(ERROR_INVALID_PARAMETER);
  Dwfl_Module* module = ModuleOf(*s, address);
  if (!module) return Fail(ERROR_MOD_NOT_FOUND);
  Dwfl_Line* record = Loaded().moduleGetSrc(module, address);
  Dwarf_Addr lineAddress = 0;
  int lineNumber = 0;
  const char* file = record ? Loaded().lineInfo(record, &lineAddress, &lineNumber, nullptr, nullptr, nullptr) : nullptr;
  if (!file) return Fail(ERROR_INVALID_ADDRESS);
  line->SizeOfStruct = sizeof(IMAGEHLP_LINE64);
  line->Key = nullptr;
  line->LineNumber = static_cast<DWORD>(lineNumber);
  line->FileName = const_cast<PCHAR>(file);
  line->Address = lineAddress;
  if (displacement) *displacement = static_cast<DWORD>(address - lineAddress);
  return TRUE;
}
