#include "platform/kernel/process.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/kernel/environment.h"
#include "platform/kernel/machine_bound.h"
#include "platform/kernel/machine_path.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::kernel {

namespace {

constexpr std::u16string_view kDefaultDirectory = u"C:\\Windows\\System32";
constexpr std::u16string_view kDefaultImage = u"C:\\Windows\\System32\\notepad.exe";

struct ProcessState {
  std::u16string currentDirectory;
  std::u16string imagePath;  // empty: the machine's setting
  void Initialize(machine::Machine*) { currentDirectory = kDefaultDirectory; }
};

MachineBound<ProcessState>& State() {
  static auto* state = new MachineBound<ProcessState>;
  return *state;
}

// Apart from the rest, under a lock that is never held while the store is asked: the registry
// and the spooler ask for the user while they hold the store's lock.
struct UserState {
  std::optional<machine::User> user;  // nullopt: the machine's current user
  void Initialize(machine::Machine*) {}
};

MachineBound<UserState>& Users() {
  static auto* state = new MachineBound<UserState>;
  return *state;
}

}  // namespace

void SetProcessImagePath(std::u16string_view windowsPath) {
  State().With([&](ProcessState& s, auto&) { s.imagePath = windowsPath; });
}

std::u16string ProcessImagePath() {
  return State().With([](ProcessState& s, const std::shared_ptr<machine::Machine>& m) {
    if (!s.imagePath.empty()) return s.imagePath;
    if (!m) return std::u16string(kDefaultImage);
    return text::FromUtf8(m->SettingOr(machine::setting::kProcessImage, text::ToUtf8(kDefaultImage)));
  });
}

void SetProcessUser(const machine::User& user) {
  if (auto m = machine::CurrentMachine()) {
    if (!m->HasUser(user.sid)) m->AddUser(user);
    m->MakeProfileFolders(user.name);
  }
  Users().With([&](UserState& s, auto&) { s.user = user; });
  for (const auto& [name, value] : ProfileVariables(user)) SetEnvironmentVariableW(name.c_str(), value.c_str());
}

std::optional<machine::User> ProcessUser() {
  return Users().With([](UserState& s, auto&) { return s.user; });
}

std::optional<std::string> CurrentUserSid() {
  std::shared_ptr<machine::Machine> machine;
  const std::optional<machine::User> own = Users().With([&](UserState& s, const std::shared_ptr<machine::Machine>& m) {
    machine = m;
    return s.user;
  });
  if (own) return text::ToUtf8(own->sid);
  if (!machine) return std::nullopt;
  return machine->Setting(machine::setting::kUserSid);
}

std::u16string CurrentDirectory() {
  return State().With([](ProcessState& s, auto&) { return s.currentDirectory; });
}

void ResetProcessState() {
  const bool ownUser = ProcessUser().has_value();
  State().Reset();
  Users().Reset();
  if (ownUser) ResetProcessEnvironment();  // its view holds the account's variables
}

}  // namespace qv::kernel

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
  std::u16string dir = qv::kernel::CurrentDirectory();
  if (!buffer || bufferLength <= dir.size()) return static_cast<DWORD>(dir.size() + 1);
  dir.copy(buffer, dir.size());
  buffer[dir.size()] = 0;
  return static_cast<DWORD>(dir.size());
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
  auto resolved = qv::kernel::ResolveMachinePath(path);
  if (!resolved) return FALSE;
  struct stat st {};
  if (!qv::kernel::StatMachinePath(*resolved, &st, true)) {
    int err = errno;
    SetLastError(err == ENOENT ? qv::kernel::MissingPathError(*resolved) : qv::kernel::ErrorFromErrno(err));
    return FALSE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  qv::kernel::State().With([&](qv::kernel::ProcessState& s, auto&) { s.currentDirectory = resolved->windows; });
  return TRUE;
}
