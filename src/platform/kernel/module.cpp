#include "platform/kernel/module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/kernel/builtin_modules.h"
#include "platform/kernel/debug.h"
#include "platform/kernel/machine_path.h"
#include "platform/kernel/paths.h"
#include "platform/kernel/process.h"
#include "platform/machine/current.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace fs = std::filesystem;

namespace {

constexpr std::u16string_view kDriverFolder = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
constexpr std::u16string_view kSystemFolder = u"C:\\Windows\\System32\\";

struct LoadedModule {
  void* dl = nullptr;  // one dlopen reference, released when refs reaches 0
  int refs = 0;
  fs::path host;
  std::u16string windowsPath;
};

std::mutex g_mutex;
std::map<HMODULE, LoadedModule>& Loaded() {
  static auto* loaded = new std::map<HMODULE, LoadedModule>;
  return *loaded;
}

template <typename T>
T Fail(DWORD error) {
  SetLastError(error);
  return T{};
}

// The address at which the object behind a dlopen handle is mapped.
HMODULE BaseOf(void* dl) {
  link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  Dl_info info{};
  if (!map->l_ld || !dladdr(map->l_ld, &info)) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

// The process itself (GetModuleHandleW(NULL)) is a handle of its own: it answers the process
// image path, while the executable's mapping, found from an address inside it, is a module
// from outside the machine like any other.
struct ProcessRecord {
  int unused;
} g_process;
HMODULE ProcessModule() { return reinterpret_cast<HMODULE>(&g_process); }

HMODULE MainProgramBase() {
  static HMODULE base = [] {
    void* self = dlopen(nullptr, RTLD_NOW);
    HMODULE b = self ? BaseOf(self) : nullptr;
    if (self) dlclose(self);
    return b;
  }();
  return base;
}

bool HasSeparator(std::u16string_view name) { return name.find_first_of(u"\\/:") != std::u16string_view::npos; }

std::u16string WithExtension(std::u16string_view name) {
  std::u16string out(name);
  if (!out.empty() && out.back() == u'.') out.pop_back();
  else if (out.find(u'.') == std::u16string::npos) out += u".dll";
  return out;
}

std::u16string FileNameOf(std::u16string_view path) {
  std::size_t cut = path.find_last_of(u"\\/");
  return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

// The Windows name of a host file: its path in the machine, or the driver folder for a file
// from outside the machine.
std::u16string WindowsNameOf(const fs::path& host) {
  if (auto machine = qv::machine::CurrentMachine())
    if (auto path = qv::kernel::WindowsPathOf(machine->DriveC(), host)) return *path;
  return std::u16string(kDriverFolder) + qv::text::FromUtf8(host.filename().string());
}

// A module that dlopen did not give us: the main program or a library mapped otherwise.
std::optional<fs::path> ForeignHostPath(HMODULE module) {
  Dl_info info{};
  if (!module || !dladdr(module, &info) || info.dli_fbase != module || !info.dli_fname) return std::nullopt;
  return fs::path(info.dli_fname);
}

HMODULE FindLoadedByName(std::u16string_view name) {
  bool byPath = HasSeparator(name);
  std::u16string wanted = byPath ? std::u16string(name) : WithExtension(name);
  std::optional<qv::kernel::MachinePath> resolved;
  if (byPath) resolved = qv::kernel::ResolveMachinePath(wanted);
  for (auto& [handle, m] : Loaded()) {
    if (byPath ? (resolved && resolved->host == m.host) : qv::text::EqualsNoCase(FileNameOf(m.windowsPath), wanted))
      return handle;
  }
  return nullptr;
}

// Opens the module file beneath the machine; dlopen then takes the real name of the file that
// open found (dlopen takes no descriptor), which lies inside the machine. Answers -1 with the
// last error set.
int OpenModuleFile(const qv::kernel::MachinePath& path, fs::path* real) {
  auto fail = [](DWORD error) {
    SetLastError(error);
    return -1;
  };
  qv::kernel::UniqueFd fd(qv::kernel::OpenMachineFile(path, O_RDONLY));
  struct stat st {};
  if (!fd || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(ERROR_MOD_NOT_FOUND);
  char magic[4] = {};
  if (pread(fd.Get(), magic, 4, 0) != 4 || std::memcmp(magic, "\x7f" "ELF", 4) != 0) return fail(ERROR_BAD_EXE_FORMAT);
  auto found = qv::kernel::RealPathInMachine(path, fd.Get());
  if (!found) return fail(ERROR_ACCESS_DENIED);
  *real = *found;
  return fd.Release();
}

HMODULE LoadFile(const qv::kernel::MachinePath& path) {
  fs::path real;
  qv::kernel::UniqueFd file(OpenModuleFile(path, &real));
  if (!file) return nullptr;
  // Not under the lock: the module's constructors may load further modules.
  void* dl = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    const char* why = dlerror();
    std::string message = "LoadLibrary: " + std::string(why ? why : "dlopen failed") + "\n";
    OutputDebugStringW(qv::text::FromUtf8(message).c_str());
    return Fail<HMODULE>(ERROR_MOD_NOT_FOUND);
  }
  HMODULE base = BaseOf(dl);
  if (!base) {
    dlclose(dl);
    return Fail<HMODULE>(ERROR_BAD_EXE_FORMAT);
  }
  std::lock_guard lock(g_mutex);
  auto [it, added] = Loaded().try_emplace(base);
  if (added) {
    it->second.dl = dl;
    it->second.host = path.host;
    it->second.windowsPath = WindowsNameOf(path.host);
  } else {
    dlclose(dl);  // the entry holds its own reference
  }
  ++it->second.refs;
  SetLastError(ERROR_SUCCESS);
  return base;
}

bool IsRegularFile(const qv::kernel::MachinePath& path) {
  struct stat st {};
  return qv::kernel::StatMachinePath(path, &st, true) && S_ISREG(st.st_mode);
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) { return LoadLibraryExW(fileName, nullptr, 0); }

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD) {
  if (!fileName || !*fileName || file) return Fail<HMODULE>(ERROR_INVALID_PARAMETER);
  std::u16string_view name(fileName);
  if (!HasSeparator(name)) {
    if (HMODULE builtin = qv::kernel::FindBuiltinModule(name)) return builtin;
    {
      std::lock_guard lock(g_mutex);
      if (HMODULE known = FindLoadedByName(name)) {
        ++Loaded()[known].refs;
        return known;
      }
    }
    std::u16string image = qv::kernel::ProcessImagePath();
    std::u16string imageFolder = image.substr(0, image.find_last_of(u'\\') + 1);
    for (std::u16string_view folder : {kSystemFolder, std::u16string_view(imageFolder)}) {
      if (folder.empty()) continue;
      auto path = qv::kernel::ResolveMachinePath(std::u16string(folder) + WithExtension(name));
      if (path && IsRegularFile(*path)) return LoadFile(*path);
    }
    return Fail<HMODULE>(ERROR_MOD_NOT_FOUND);
  }
  auto path = qv::kernel::ResolveMachinePath(name);
  if (!path) return nullptr;
  if (!IsRegularFile(*path)) return Fail<HMODULE>(ERROR_MOD_NOT_FOUND);
  return LoadFile(*path);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  if (reinterpret_cast<ULONG_PTR>(procName) < 0x10000) return Fail<FARPROC>(ERROR_PROC_NOT_FOUND);  // ordinals
  if (!module) module = ProcessModule();
  if (qv::kernel::BuiltinModuleOf(module)) {
    FARPROC proc = qv::kernel::BuiltinExportOf(module, procName);
    return proc ? proc : Fail<FARPROC>(ERROR_PROC_NOT_FOUND);
  }
  void* dl = nullptr;
  bool transient = false;
  {
    std::lock_guard lock(g_mutex);
    auto it = Loaded().find(module);
    if (it != Loaded().end()) dl = it->second.dl;
  }
  if (module == ProcessModule()) module = MainProgramBase();
  if (!dl) {
    if (module == MainProgramBase()) {
      dl = dlopen(nullptr, RTLD_NOW);
    } else {
      auto host = ForeignHostPath(module);
      if (!host) return Fail<FARPROC>(ERROR_MOD_NOT_FOUND);
      dl = dlopen(host->c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    if (!dl) return Fail<FARPROC>(ERROR_MOD_NOT_FOUND);
    transient = true;
  }
  void* symbol = dlsym(dl, procName);
  if (transient) dlclose(dl);
  // dlsym also finds what the module's own libraries export; GetProcAddress does not.
  Dl_info info{};
  if (!symbol || !dladdr(symbol, &info) || info.dli_fbase != module) return Fail<FARPROC>(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) return Fail<BOOL>(ERROR_INVALID_HANDLE);
  if (qv::kernel::BuiltinModuleOf(module) || module == ProcessModule() || module == MainProgramBase()) return TRUE;
  void* release = nullptr;
  {
    std::lock_guard lock(g_mutex);
    auto it = Loaded().find(module);
    if (it == Loaded().end()) return Fail<BOOL>(ERROR_MOD_NOT_FOUND);
    if (--it->second.refs == 0) {
      release = it->second.dl;
      Loaded().erase(it);
    }
  }
  if (release) dlclose(release);  // destructors may free further modules
  return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::u16string path;
  if (!module || module == ProcessModule()) {
    path = qv::kernel::ProcessImagePath();
  } else if (const auto* builtin = qv::kernel::BuiltinModuleOf(module)) {
    path = std::u16string(kSystemFolder) + builtin->name;
  } else {
    {
      std::lock_guard lock(g_mutex);
      auto it = Loaded().find(module);
      if (it != Loaded().end()) path = it->second.windowsPath;
    }
    if (path.empty()) {
      auto host = ForeignHostPath(module);
      if (!host) return Fail<DWORD>(ERROR_MOD_NOT_FOUND);
      path = WindowsNameOf(*host);
    }
  }
  if (!fileName || size == 0) return Fail<DWORD>(ERROR_INSUFFICIENT_BUFFER);
  if (path.size() < size) {
    path.copy(fileName, path.size());
    fileName[path.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
  }
  path.copy(fileName, size - 1);
  fileName[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (!moduleName) return ProcessModule();
  std::u16string_view name(moduleName);
  if (!HasSeparator(name))
    if (HMODULE builtin = qv::kernel::FindBuiltinModule(name)) return builtin;
  std::lock_guard lock(g_mutex);
  if (HMODULE known = FindLoadedByName(name)) return known;
  return Fail<HMODULE>(ERROR_MOD_NOT_FOUND);
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
  if (!module) return Fail<BOOL>(ERROR_INVALID_PARAMETER);
  *module = nullptr;
  if ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) && (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))
    return Fail<BOOL>(ERROR_INVALID_PARAMETER);
  HMODULE found = nullptr;
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    Dl_info info{};
    if (!moduleName || !dladdr(moduleName, &info) || !info.dli_fbase) return Fail<BOOL>(ERROR_MOD_NOT_FOUND);
    found = static_cast<HMODULE>(info.dli_fbase);
  } else {
    found = GetModuleHandleW(moduleName);
    if (!found) return FALSE;
  }
  bool addReference = !(flags & (GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT | GET_MODULE_HANDLE_EX_FLAG_PIN));
  if (addReference && found != ProcessModule() && found != MainProgramBase() && !qv::kernel::BuiltinModuleOf(found)) {
    std::lock_guard lock(g_mutex);
    auto it = Loaded().find(found);
    if (it != Loaded().end()) {
      ++it->second.refs;
    } else if (auto host = ForeignHostPath(found)) {
      // A module mapped by someone else: hold it from now on, as a LoadLibraryW would.
      if (void* dl = dlopen(host->c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        auto& entry = Loaded()[found];
        entry.dl = dl;
        entry.refs = 1;
        entry.host = *host;
        entry.windowsPath = WindowsNameOf(*host);
      }
    }
  }
  *module = found;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

namespace qv::kernel {

std::optional<fs::path> ModuleHostPath(HMODULE module) {
  if (!module || BuiltinModuleOf(module)) return std::nullopt;
  if (module == ProcessModule()) module = MainProgramBase();
  {
    std::lock_guard lock(g_mutex);
    auto it = Loaded().find(module);
    if (it != Loaded().end()) return it->second.host;
  }
  return ForeignHostPath(module);
}

}  // namespace qv::kernel
