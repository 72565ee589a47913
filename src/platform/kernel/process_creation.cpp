#include "platform/kernel/process_creation.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/environment.h"
#include "platform/kernel/file_object.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/machine_path.h"
#include "platform/kernel/process.h"
#include "platform/machine/current.h"
#include "platform/shell/shell.h"
#include "platform/text/case.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

using qv::kernel::UniqueFd;

// A started program as its process and thread handles name it.
class ProcessObject final : public qv::kernel::KernelObject {
 public:
  explicit ProcessObject(pid_t pid) : pid_(pid) {}
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_;
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

DWORD SpawnError(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD:
      return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return qv::kernel::ErrorFromErrno(error);
  }
}

std::u16string FromAnsi(const char* text, int length) {
  int units = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
  std::u16string wide(units > 0 ? units : 0, u'\0');
  if (units > 0) MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), units);
  return wide;
}

// "NAME=VALUE" entries of a caller's environment block.
std::vector<std::u16string> BlockEntries(LPVOID block, bool unicode) {
  std::vector<std::u16string> entries;
  if (unicode) {
    for (auto* at = static_cast<const WCHAR*>(block); *at;) {
      std::u16string entry(at);
      at += entry.size() + 1;
      entries.push_back(std::move(entry));
    }
  } else {
    for (auto* at = static_cast<const char*>(block); *at;) {
      std::string entry(at);
      at += entry.size() + 1;
      entries.push_back(FromAnsi(entry.data(), static_cast<int>(entry.size())));
    }
  }
  return entries;
}

// The child's environment, as host texts.
std::vector<std::string> ChildEnvironment(LPVOID block, bool unicode) {
  std::vector<std::u16string> entries;
  if (block) {
    entries = BlockEntries(block, unicode);
  } else {
    for (const auto& [name, value] : qv::kernel::EnvironmentVariables()) entries.push_back(name + u"=" + value);
  }
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    std::size_t eq = entry.find(u'=');
    if (eq == 0 || eq == std::u16string::npos) continue;  // "=C:=C:\..." and texts without a name
    std::u16string_view name(entry.data(), eq);
    if (qv::kernel::IsHostOwnedVariable(name) || qv::text::ToUpper(name) == u"QV_MACHINE") continue;
    out.push_back(qv::text::ToUtf8(entry));
  }
  for (const char* owned : {"PATH", "HOME", "TMPDIR"})
    if (const char* value = std::getenv(owned)) out.push_back(std::string(owned) + "=" + value);
  if (auto machine = qv::machine::CurrentMachine()) out.push_back("QV_MACHINE=" + machine->Root().string());
  return out;
}

// The descriptor that becomes the child's standard descriptor target: the handle's, or the null
// device. False (last error set) for a handle that names no file or pipe.
bool AddStandardHandle(posix_spawn_file_actions_t* actions, HANDLE handle, bool inherit, int target,
                       std::vector<std::shared_ptr<qv::kernel::FileObject>>& keep) {
  if (handle && handle != INVALID_HANDLE_VALUE) {
    auto file = qv::kernel::ObjectOf<qv::kernel::FileObject>(handle);
    if (!file) return false;
    DWORD flags = 0;
    GetHandleInformation(handle, &flags);
    if (inherit && (flags & HANDLE_FLAG_INHERIT)) {
      keep.push_back(file);
      return posix_spawn_file_actions_adddup2(actions, file->Fd(), target) == 0 || Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
  }
  return posix_spawn_file_actions_addopen(actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0) == 0 ||
         Fail(ERROR_NOT_ENOUGH_MEMORY);
}

// A folder of the machine, opened for the child's fchdir.
std::optional<UniqueFd> OpenFolder(std::u16string_view path) {
  auto resolved = qv::kernel::ResolveMachinePath(path);
  if (!resolved) return std::nullopt;
  UniqueFd fd(qv::kernel::OpenMachineFile(*resolved, O_PATH));
  struct stat st {};
  if (!fd || fstat(fd.Get(), &st) != 0) {
    int err = errno;
    SetLastError(err == ENOENT ? qv::kernel::MissingPathError(*resolved) : qv::kernel::ErrorFromErrno(err));
    return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return std::nullopt;
  }
  return fd;
}

// Starts the program through a short-lived intermediate process, so that it is never this
// process's child. Everything it needs is prepared before the fork. Answers posix_spawn's
// result and the program's process id.
std::pair<int, pid_t> SpawnDetached(const char* path, const posix_spawn_file_actions_t* actions,
                                    const posix_spawnattr_t* attributes, char* const* argv, char* const* envp) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {errno, 0};
  const pid_t intermediate = fork();
  if (intermediate < 0) {
    int err = errno;
    close(report[0]);
    close(report[1]);
    return {err, 0};
  }
  if (intermediate == 0) {
    pid_t program = 0;
    int message[2] = {posix_spawn(&program, path, actions, attributes, argv, envp), 0};
    message[1] = static_cast<int>(program);
    ssize_t written = write(report[1], message, sizeof message);
    _exit(written == static_cast<ssize_t>(sizeof message) ? 0 : 1);
  }
  close(report[1]);
  int message[2] = {EIO, 0};
  std::size_t got = 0;
  while (got < sizeof message) {
    ssize_t n = read(report[0], reinterpret_cast<char*>(message) + got, sizeof message - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(report[0]);
  if (got != sizeof message) message[0] = EIO;
  int status = 0;
  while (waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
  }
  return {message[0], static_cast<pid_t>(message[1])};
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
  if (!lpStartupInfo || !lpProcessInformation) return Fail(ERROR_INVALID_PARAMETER);
  if (dwCreationFlags & CREATE_SUSPENDED) return Fail(ERROR_NOT_SUPPORTED);

  std::vector<std::u16string> args;
  if (lpCommandLine) args = qv::shell::SplitCommandLine(lpCommandLine);
  std::u16string program = lpApplicationName ? std::u16string(lpApplicationName) : args.empty() ? u"" : args[0];
  if (program.empty()) return Fail(lpApplicationName || lpCommandLine ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);

  // The program is found beneath the machine and started by the real name of that file.
  auto resolved = qv::kernel::ResolveMachinePath(program);
  if (!resolved) return FALSE;
  UniqueFd opened(qv::kernel::OpenMachineFile(*resolved, O_PATH));
  struct stat st {};
  if (!opened || fstat(opened.Get(), &st) != 0) {
    int err = errno;
    return Fail(err == ENOENT ? qv::kernel::MissingPathError(*resolved) : qv::kernel::ErrorFromErrno(err));
  }
  if (!S_ISREG(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  auto real = qv::kernel::RealPathInMachine(*resolved, opened.Get());
  if (!real) return Fail(ERROR_ACCESS_DENIED);

  std::optional<UniqueFd> folder;
  if (lpCurrentDirectory) {
    folder = OpenFolder(lpCurrentDirectory);
    if (!folder) return FALSE;
  } else {
    folder = OpenFolder(qv::kernel::CurrentDirectory());
    if (!folder) folder = OpenFolder(u"C:\\");
    if (!folder) return FALSE;
  }

  SpawnSetup setup;
  // Standard handles are kept alive until the start, so their descriptors stay open.
  std::vector<std::shared_ptr<qv::kernel::FileObject>> keep;
  if (lpStartupInfo->dwFlags & STARTF_USESTDHANDLES) {
    const HANDLE handles[3] = {lpStartupInfo->hStdInput, lpStartupInfo->hStdOutput, lpStartupInfo->hStdError};
    for (int target = 0; target < 3; ++target)
      if (!AddStandardHandle(&setup.actions, handles[target], bInheritHandles != 0, target, keep)) return FALSE;
  }
  if (posix_spawn_file_actions_addfchdir_np(&setup.actions, folder->Get()) != 0) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  // The child starts with every signal at its default and none blocked, whatever this process set.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> narrow;
  narrow.push_back(real->string());
  for (std::size_t i = 1; i < args.size(); ++i) narrow.push_back(qv::text::ToUtf8(args[i]));
  std::vector<char*> argv;
  for (std::string& arg : narrow) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment =
      ChildEnvironment(lpEnvironment, (dwCreationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  auto [rc, pid] = SpawnDetached(narrow[0].c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  if (rc != 0) return Fail(SpawnError(rc));

  auto process = std::make_shared<ProcessObject>(pid);
  lpProcessInformation->hProcess = qv::kernel::AddHandle(process);
  lpProcessInformation->hThread = qv::kernel::AddHandle(process);
  lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
  lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
