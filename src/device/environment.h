// The process-wide facts that do not change while the process runs: the Windows version class,
// the user's domain, the per-application flags and whether the process is the spooler. Made at
// module start-up (or on first use) and kept to module unload; members are made on first use
// under the object's lock and only read afterwards.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/kernel/system_info.h"
#include "platform/win/types.h"

namespace qv::device {

enum WindowsKind : int {
  kWindowsOther5x = 0,
  kWindows2000 = 1,
  kWindowsXp = 2,
  kWindowsServer2003 = 3,
  kWindows6x = 4,
  kWindowsOtherMajor = 6,
  kWindowsUndetermined = 7,
};

// What the environment needs of the per-application flags (the object itself belongs to the
// configuration): the printing program's file name.
class AppFlagsHolder {
 public:
  virtual ~AppFlagsHolder() = default;
  virtual std::u16string ProcessName() const = 0;
};

class Environment {
 public:
  static Environment& Instance();

  WindowsKind GetWindowsKind();
  // The user's domain, or nothing.
  std::optional<std::u16string> GetUserDomain();
  // The process's flags object, made on first use by the factory (null without one).
  AppFlagsHolder* GetAppFlags();
  int IsSpoolerByAppFlags();
  int IsIsolationHostByAppFlags();

  // The configuration installs how the flags object is made.
  void SetAppFlagsFactory(std::function<std::unique_ptr<AppFlagsHolder>()> factory);
  // Forgets every fact (a new process would start afresh); for tests.
  void Reset();

 private:
  int ProcessNameIs(std::optional<int>& flag, std::u16string_view name);

  std::recursive_mutex mutex_;
  OSVERSIONINFOEXW version_{};
  std::optional<std::u16string> domain_;
  bool domainDetermined_ = false;
  WindowsKind kind_ = kWindowsUndetermined;
  std::function<std::unique_ptr<AppFlagsHolder>()> appFlagsFactory_;
  std::unique_ptr<AppFlagsHolder> appFlags_;
  std::optional<int> isSpooler_;
  std::optional<int> isIsolationHost_;
};

}  // namespace qv::device
