#include "device/environment.h"

#include <cstring>
#include <vector>

#include "device/spooler_query.h"
#include "device/text_util.h"
#include "platform/kernel/handles.h"
#include "platform/registry/registry.h"
#include "platform/security/token.h"

namespace qv::device {

namespace {

constexpr const WCHAR* kWinlogonKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

// The domain of the process token's user.
std::optional<std::u16string> TokenUserDomain() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  DWORD needed = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  std::optional<std::u16string> domain;
  if (needed && GetTokenInformation(token, TokenUser, info.data(), needed, &needed)) {
    WCHAR name[129] = {}, domainName[129] = {};
    DWORD nameLength = 129, domainLength = 129;
    SID_NAME_USE use{};
    TOKEN_USER user;
    std::memcpy(&user, info.data(), sizeof user);
    if (LookupAccountSidW(nullptr, user.User.Sid, name, &nameLength, domainName, &domainLength, &use))
      domain = std::u16string(TextOf(domainName, 129));
  }
  CloseHandle(token);
  return domain;
}

}  // namespace

Environment& Environment::Instance() {
  static Environment environment;
  return environment;
}

WindowsKind Environment::GetWindowsKind() {
  std::lock_guard lock(mutex_);
  if (kind_ != kWindowsUndetermined) return kind_;
  version_ = {};
  version_.dwOSVersionInfoSize = sizeof version_;
  if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version_))) return kind_;
  if (version_.dwMajorVersion == 5) {
    kind_ = version_.dwMinorVersion == 0   ? kWindows2000
            : version_.dwMinorVersion == 1 ? kWindowsXp
            : version_.dwMinorVersion == 2 ? kWindowsServer2003
                                           : kWindowsOther5x;
  } else {
    kind_ = version_.dwMajorVersion == 6 ? kWindows6x : kWindowsOtherMajor;
  }
  return kind_;
}

std::optional<std::u16string> Environment::GetUserDomain() {
  std::lock_guard lock(mutex_);
  if (domainDetermined_) return domain_;
  const WindowsKind kind = GetWindowsKind();
  if (kind >= kWindows6x && kind <= kWindowsOtherMajor) domain_ = TokenUserDomain();
  if (!domain_) {
    domain_ = ReadRegistryText(HKEY_LOCAL_MACHINE, kWinlogonKey, u"DefaultDomainName", 256);
    if (!domain_) domain_ = ReadRegistryText(HKEY_LOCAL_MACHINE, kWinlogonKey, u"CachePrimaryDomain", 256);
  }
  domainDetermined_ = true;
  return domain_;
}

AppFlagsHolder* Environment::GetAppFlags() {
  std::lock_guard lock(mutex_);
  if (!appFlags_ && appFlagsFactory_) {
    appFlags_ = appFlagsFactory_();
    GetUserDomain();
  }
  return appFlags_.get();
}

int Environment::ProcessNameIs(std::optional<int>& flag, std::u16string_view name) {
  std::lock_guard lock(mutex_);
  if (!flag) {
    AppFlagsHolder* flags = GetAppFlags();
    flag = flags && flags->ProcessName() == name ? 1 : 0;
  }
  return *flag;
}

int Environment::IsSpoolerByAppFlags() { return ProcessNameIs(isSpooler_, u"spoolsv.exe"); }
int Environment::IsIsolationHostByAppFlags() { return ProcessNameIs(isIsolationHost_, u"PrintIsolationHost.exe"); }

void Environment::SetAppFlagsFactory(std::function<std::unique_ptr<AppFlagsHolder>()> factory) {
  std::lock_guard lock(mutex_);
  appFlagsFactory_ = std::move(factory);
}

void Environment::Reset() {
  std::lock_guard lock(mutex_);
  version_ = {};
  domain_.reset();
  domainDetermined_ = false;
  kind_ = kWindowsUndetermined;
  appFlags_.reset();
  isSpooler_.reset();
  isIsolationHost_.reset();
}

}  // namespace qv::device
