#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/kernel/machine_path.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

extern char** environ;

namespace {

HINSTANCE Answer(INT_PTR code) { return reinterpret_cast<HINSTANCE>(code); }

// "http" of "http://host/": letters first, then letters, digits, '+', '-', '.'; at least two
// characters, so that a drive letter ("C:\...") is no scheme.
std::u16string SchemeOf(std::u16string_view file) {
  std::size_t colon = file.find(u':');
  if (colon == std::u16string_view::npos || colon < 2) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    char16_t c = file[i];
    bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
    if (!letter && !(i > 0 && other)) return {};
  }
  return std::u16string(file.substr(0, colon));
}

std::u16string RegisteredCommand(const std::u16string& scheme) {
  std::u16string key = scheme + u"\\shell\\open\\command";
  DWORD size = 0;
  DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, flags, nullptr, nullptr, &size) != ERROR_SUCCESS)
    return {};
  std::u16string text(size / 2 + 1, u'\0');
  DWORD got = static_cast<DWORD>(text.size() * 2);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, flags, nullptr, text.data(), &got) != ERROR_SUCCESS)
    return {};
  text.resize(qv::text::Length(text.c_str()));
  return text;
}

// Replaces every %1 and %L in the argument; answers whether there was one.
bool Substitute(std::u16string& arg, std::u16string_view address) {
  bool found = false;
  for (std::size_t at = 0; (at = arg.find(u'%', at)) != std::u16string::npos;) {
    if (at + 1 < arg.size() && (arg[at + 1] == u'1' || arg[at + 1] == u'L' || arg[at + 1] == u'l')) {
      arg.replace(at, 2, address);
      at += address.size();
      found = true;
    } else {
      ++at;
    }
  }
  return found;
}

// Starts the program so that nothing is left for this process to collect: a short-lived
// intermediate child starts it and exits at once, and is reaped here; the program is then the
// child of the system's reaper, never a zombie of ours, and no thread of ours waits for it
// (the module that called may be unloaded while the program runs). Everything the child uses
// is prepared before the fork. True when the program was started.
bool StartDetached(const char* path, char* const* argv) {
  const pid_t intermediate = fork();
  if (intermediate < 0) return false;
  if (intermediate == 0) {
    pid_t program = 0;
    const int rc = posix_spawn(&program, path, nullptr, nullptr, argv, environ);
    _exit(rc == 0 ? 0 : 1);
  }
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(intermediate, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  // A process that has its children reaped for it (SIGCHLD ignored) cannot learn the
  // outcome; the start is then taken as done.
  if (reaped < 0) return errno == ECHILD;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
  if (operation && *operation && !qv::text::EqualsNoCase(operation, u"open")) return Answer(SE_ERR_NOASSOC);
  if (!file || !*file) return Answer(SE_ERR_FNF);
  std::u16string_view address(file);
  std::u16string scheme = SchemeOf(address);
  if (scheme.empty()) return Answer(SE_ERR_NOASSOC);
  std::u16string command = RegisteredCommand(scheme);
  std::vector<std::u16string> args = qv::shell::SplitCommandLine(command);
  if (args.empty() || args[0].empty()) return Answer(SE_ERR_NOASSOC);

  bool substituted = false;
  for (std::size_t i = 1; i < args.size(); ++i) substituted = Substitute(args[i], address) || substituted;
  if (!substituted) args.emplace_back(address);

  auto program = qv::kernel::ResolveMachinePath(args[0]);
  if (!program) return Answer(SE_ERR_PNF);
  // The program is found beneath the machine and started by the real name of that file.
  qv::kernel::UniqueFd opened(qv::kernel::OpenMachineFile(*program, O_PATH));
  struct stat st {};
  if (!opened || fstat(opened.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return Answer(SE_ERR_FNF);
  auto real = qv::kernel::RealPathInMachine(*program, opened.Get());
  if (!real || access(real->c_str(), X_OK) != 0) return Answer(SE_ERR_ACCESSDENIED);

  std::vector<std::string> narrow;
  narrow.push_back(real->string());
  for (std::size_t i = 1; i < args.size(); ++i) narrow.push_back(qv::text::ToUtf8(args[i]));
  std::vector<char*> argv;
  for (std::string& arg : narrow) argv.push_back(arg.data());
  argv.push_back(nullptr);

  if (!StartDetached(narrow[0].c_str(), argv.data())) return Answer(SE_ERR_ACCESSDENIED);
  SetLastError(ERROR_SUCCESS);
  return Answer(42);
}
