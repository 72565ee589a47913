#include "support/preferences.h"

#include "platform/kernel/environment.h"
#include "platform/registry/registry.h"
#include "platform/win/errors.h"
#include "support/logger.h"

namespace KTX {

namespace {
constexpr DWORD kEnvironmentCapacity = 1024;
constexpr DWORD kRegistryCapacity = 2048;  // bytes
}  // namespace

APreferencesImpl::APreferencesImpl(const WCHAR* path) : path_(path ? path : u"") {}

bool APreferencesImpl::SetPath(const WCHAR* path) {
  LogScope scope(10, 5, "KTX::APreferencesImpl::SetPath");
  path_ = path ? path : u"";
  return true;
}

bool APreferencesImpl::GetValue(const WCHAR* name, std::u16string& value) {
  LogScope scope(10, 5, "KTX::APreferencesImpl::GetValue");
  if (!name) return false;
  WCHAR environment[kEnvironmentCapacity];
  const DWORD length = GetEnvironmentVariableW(name, environment, kEnvironmentCapacity);
  if (length > 0 && length < kEnvironmentCapacity) {
    value.assign(environment, length);
    return true;
  }

  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  WCHAR data[kRegistryCapacity / sizeof(WCHAR) + 1] = {};
  DWORD size = kRegistryCapacity;
  DWORD type = 0;
  const LONG status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  data[size / sizeof(WCHAR)] = u'\0';  // a value stored without its terminator
  value = data;
  return true;
}

bool APreferencesImpl::SetValue(const WCHAR* name, const WCHAR* text) {
  LogScope scope(10, 5, "KTX::APreferencesImpl::SetValue");
  if (!name || !text) return false;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::u16string_view view(text);
  const LONG status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                     static_cast<DWORD>((view.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

}  // namespace KTX

IPreferences* GetPreferences() {
  LogScope scope(10, 5, "GetPreferences");
  static KTX::APreferencesImpl preferences;
  return &preferences;
}
