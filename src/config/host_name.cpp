// ResolveHostName (config/job_info.h): the submitting machine's name as a host name.
#include <algorithm>
#include <string>

#include "config/job_info.h"
#include "platform/kernel/module.h"
#include "platform/kernel/system_info.h"
#include "platform/net/winsock.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"
#include "platform/text/wide.h"

namespace qv::config {
namespace {

constexpr int kAfNetbios = 17;
using InetPtonProc = int (*)(int family, const char* text, void* address);

std::string ToAnsi(const WCHAR* text) {
  int needed = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), needed, nullptr, nullptr) <= 0) return {};
  out.resize(static_cast<std::size_t>(needed - 1));
  return out;
}

std::u16string FromAnsi(const char* text) {
  int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (needed <= 0) return {};
  std::u16string out(static_cast<std::size_t>(needed), u'\0');
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), needed) <= 0) return {};
  out.resize(static_cast<std::size_t>(needed - 1));
  return out;
}

bool SupportsIpv6Lookup() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExW(&version) && version.dwMajorVersion >= 6;
}

hostent* LookUpIpv6(const std::string& name) {
  if (!SupportsIpv6Lookup()) return nullptr;
  HMODULE sockets = LoadLibraryW(u"Ws2_32.dll");
  if (!sockets) return nullptr;
  hostent* found = nullptr;
  auto pton = qv::kernel::ProcAs<InetPtonProc>(GetProcAddress(sockets, "inet_pton"));
  BYTE address[16] = {};
  if (pton && pton(AF_INET6, name.c_str(), address) == 1)
    found = gethostbyaddr(reinterpret_cast<const char*>(address), sizeof address, AF_INET6);
  FreeLibrary(sockets);
  return found;
}

hostent* LookUpIpv4(const std::string& name) {
  ULONG address = inet_addr(name.c_str());
  if (address == INADDR_NONE) return nullptr;
  const auto* bytes = reinterpret_cast<const char*>(&address);
  hostent* found = gethostbyaddr(bytes, sizeof address, kAfNetbios);
  return found ? found : gethostbyaddr(bytes, sizeof address, AF_INET);
}

}  // namespace

bool ResolveHostName(const WCHAR* machineName, std::u16string& out) {
  out = qv::text::View(machineName);
  std::string name = ToAnsi(machineName ? machineName : u"");
  if (!name.empty() && name[0] == '\\') name.erase(0, std::min<std::size_t>(2, name.size()));
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  hostent* found = name.find(':') != std::string::npos ? LookUpIpv6(name) : LookUpIpv4(name);
  std::u16string host = found && found->h_name ? FromAnsi(found->h_name) : std::u16string();
  WSACleanup();
  if (host.empty()) return false;
  out = host;
  return true;
}

}  // namespace qv::config
