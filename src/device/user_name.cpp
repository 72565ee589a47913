#include "device/user_name.h"

#include <optional>
#include <vector>

#include "device/text_util.h"
#include "platform/kernel/environment.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/system_info.h"

namespace qv::device {

namespace {

std::optional<std::u16string> Variable(const WCHAR* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::vector<WCHAR> buffer(size + 1);
  const DWORD length = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 && size > 1) return std::nullopt;
  return std::u16string(TextOf(buffer.data(), buffer.size()));
}

constexpr const WCHAR* kSection = u"NWUSERNAME";

}  // namespace

int ReadUserName(std::u16string& name, bool updateIni) {
  // An empty network user name names nobody: it counts as absent.
  if (auto network = Variable(u"NWUSERNAME"); network && !network->empty()) {
    name = *network;
    if (updateIni) {
      WritePrivateProfileStringW(kSection, u"NOVELL", u"1", kNetworkUserIni);
      WritePrivateProfileStringW(kSection, u"NWUSERNAME", name.c_str(), kNetworkUserIni);
      WritePrivateProfileStringW(nullptr, nullptr, nullptr, kNetworkUserIni);
    }
    return 1;
  }
  if (updateIni && Variable(u"USERNAME") && GetPrivateProfileIntW(kSection, u"NOVELL", 0, kNetworkUserIni) != 0) {
    WritePrivateProfileStringW(kSection, nullptr, nullptr, kNetworkUserIni);
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, kNetworkUserIni);
  }
  WCHAR buffer[257] = {};
  DWORD size = 257;
  if (!GetUserNameW(buffer, &size)) {
    name.clear();
    return 0;
  }
  name = TextOf(buffer, 257);
  return 1;
}

int ReadStoredNetworkUserName(std::u16string& out) {
  WCHAR buffer[128] = {};
  GetPrivateProfileStringW(kSection, u"NWUSERNAME", u"", buffer, 128, kNetworkUserIni);
  out = TextOf(buffer, 128);
  return out.empty() ? 0 : 1;
}

bool IsIcaSession() {
  auto session = Variable(u"SESSIONNAME");
  return session && Contains(*session, u"ICA");
}

}  // namespace qv::device
