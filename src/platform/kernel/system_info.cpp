#include "platform/kernel/system_info.h"

#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/kernel/process.h"
#include "platform/machine/current.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"
#include "platform/text/wide.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::u16string ComputerName() {
  auto m = qv::machine::CurrentMachine();
  return qv::text::FromUtf8(m ? m->SettingOr(qv::machine::setting::kComputerName, "QVHOST") : "QVHOST");
}

std::optional<std::u16string> UserName() {
  auto current = qv::machine::CurrentDatabase();
  if (!current) return std::nullopt;
  auto sid = qv::kernel::CurrentUserSid();
  if (!sid) return std::nullopt;
  auto lock = current->Lock();
  auto rows = current->Query("SELECT name FROM users WHERE sid = ?", {*sid});
  if (rows->empty()) return std::nullopt;
  return qv::text::FromUtf8(rows->front().Text(0));
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  if (text.empty()) return out;
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n));
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

template <typename Char, typename Text>
BOOL ComputerNameOut(const Text& name, Char* buffer, LPDWORD size) {
  if (!size) return Fail(ERROR_INVALID_PARAMETER);
  if (!buffer || *size <= name.size()) {
    *size = static_cast<DWORD>(name.size() + 1);
    return Fail(ERROR_BUFFER_OVERFLOW);
  }
  name.copy(buffer, name.size());
  buffer[name.size()] = 0;
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}

template <typename Char, typename Text>
BOOL UserNameOut(const Text& name, Char* buffer, LPDWORD size) {
  if (!size) return Fail(ERROR_INVALID_PARAMETER);
  if (!buffer || *size <= name.size()) {
    *size = static_cast<DWORD>(name.size() + 1);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  name.copy(buffer, name.size());
  buffer[name.size()] = 0;
  *size = static_cast<DWORD>(name.size() + 1);
  return TRUE;
}

DWORD SettingNumber(qv::machine::Machine* m, std::string_view name, DWORD fallback) {
  if (!m) return fallback;
  auto v = m->Setting(name);
  if (!v || v->empty()) return fallback;
  return static_cast<DWORD>(std::strtoul(v->c_str(), nullptr, 10));
}

ULONGLONG MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000ULL + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000ULL;
}

}  // namespace

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) { return ComputerNameOut(ComputerName(), buffer, size); }
BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) { return ComputerNameOut(Narrow(ComputerName()), buffer, size); }

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
  auto name = UserName();
  if (!name) return Fail(ERROR_NONE_MAPPED);
  return UserNameOut(*name, buffer, size);
}

BOOL GetUserNameA(LPSTR buffer, LPDWORD size) {
  auto name = UserName();
  if (!name) return Fail(ERROR_NONE_MAPPED);
  return UserNameOut(Narrow(*name), buffer, size);
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info) return Fail(ERROR_INVALID_PARAMETER);
  DWORD recordSize = info->dwOSVersionInfoSize;
  if (recordSize != sizeof(OSVERSIONINFOW) && recordSize != sizeof(OSVERSIONINFOEXW))
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  auto m = qv::machine::CurrentMachine();
  info->dwMajorVersion = SettingNumber(m.get(), qv::machine::setting::kOsMajor, 10);
  info->dwMinorVersion = SettingNumber(m.get(), qv::machine::setting::kOsMinor, 0);
  info->dwBuildNumber = SettingNumber(m.get(), qv::machine::setting::kOsBuild, 19045);
  info->dwPlatformId = SettingNumber(m.get(), qv::machine::setting::kOsPlatform, VER_PLATFORM_WIN32_NT);
  std::u16string servicePack =
      m ? qv::text::FromUtf8(m->SettingOr(qv::machine::setting::kOsServicePack, "")) : std::u16string();
  qv::text::CopyBounded(info->szCSDVersion, 128, servicePack);
  if (recordSize == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
    // "Service Pack 3" -> 3.
    std::size_t digit = servicePack.find_first_of(u"0123456789");
    ex->wServicePackMajor = 0;
    if (digit != std::u16string::npos)
      for (std::size_t i = digit; i < servicePack.size() && servicePack[i] >= u'0' && servicePack[i] <= u'9'; ++i)
        ex->wServicePackMajor = static_cast<WORD>(ex->wServicePackMajor * 10 + (servicePack[i] - u'0'));
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0x100;  // VER_SUITE_SINGLEUSERTS, as a workstation answers
    ex->wProductType = VER_NT_WORKSTATION;
    ex->wReserved = 0;
  }
  return TRUE;
}

DWORD GetTickCount() { return static_cast<DWORD>(MonotonicMs()); }
ULONGLONG GetTickCount64() { return MonotonicMs(); }

void Sleep(DWORD milliseconds) {
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
