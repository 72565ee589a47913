// Starting the library, address texts and reverse lookup.
#include "platform/net/winsock.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/host_resolver.h"
#include "platform/net/hosts_file.h"
#include "platform/text/utf.h"
#include "platform/win/last_error.h"

namespace {

std::atomic<int> g_starts{0};

bool Started() { return g_starts.load() > 0; }

int Fail(int error) {
  SetLastError(static_cast<DWORD>(error));
  return SOCKET_ERROR;
}

// One part of a loose IPv4 text: "0x.." hexadecimal, "0.." octal, else decimal.
std::optional<std::uint64_t> ParsePart(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned base = 10;
  if (part.size() > 1 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
    if (part.empty()) return std::nullopt;
  } else if (part.size() > 1 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return value;
}

// a, a.b, a.b.c or a.b.c.d, the last part filling the remaining bytes. Host byte order.
std::optional<ULONG> ParseLooseIpv4(std::string_view text) {
  std::vector<std::uint64_t> parts;
  while (true) {
    std::size_t dot = text.find('.');
    auto part = ParsePart(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts.push_back(*part);
    if (dot == std::string_view::npos) break;
    if (parts.size() == 4) return std::nullopt;
    text.remove_prefix(dot + 1);
  }
  std::uint64_t value = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] > 0xFF) return std::nullopt;
    value |= parts[i] << (24 - 8 * i);
  }
  const unsigned lastBits = 32 - 8 * static_cast<unsigned>(parts.size() - 1);
  if (lastBits < 32 && parts.back() >> lastBits) return std::nullopt;
  value |= parts.back();
  return static_cast<ULONG>(value);
}

ULONG ToNetworkOrder(ULONG host) {
  const BYTE bytes[4] = {static_cast<BYTE>(host >> 24), static_cast<BYTE>(host >> 16), static_cast<BYTE>(host >> 8),
                         static_cast<BYTE>(host)};
  ULONG network;
  std::memcpy(&network, bytes, 4);
  return network;
}

std::optional<USHORT> ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 0xFFFF) return std::nullopt;
  return static_cast<USHORT>((value >> 8) | ((value & 0xFF) << 8));
}

struct ThreadHost {
  std::string name;
  std::vector<char> address;
  char* aliases[1] = {nullptr};
  char* addresses[2] = {nullptr, nullptr};
  hostent record{};
};

}  // namespace

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  const BYTE major = LOBYTE(versionRequested), minor = HIBYTE(versionRequested);
  if (major == 0) return WSAVERNOTSUPPORTED;
  if (!data) return WSAEFAULT;
  const WORD granted = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : versionRequested;
  std::memset(data, 0, sizeof *data);
  data->wVersion = granted;
  data->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  ++g_starts;
  return 0;
}

int WSACleanup() {
  int current = g_starts.load();
  while (current > 0 && !g_starts.compare_exchange_weak(current, current - 1)) {
  }
  if (current <= 0) return Fail(WSANOTINITIALISED);
  return 0;
}

int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

ULONG inet_addr(const char* text) {
  if (!text) return INADDR_NONE;
  auto value = ParseLooseIpv4(text);
  return value ? ToNetworkOrder(*value) : INADDR_NONE;
}

int inet_pton(int family, const char* text, void* address) {
  if (!text || !address) {
    WSASetLastError(WSAEFAULT);
    return -1;
  }
  if (family == AF_INET) return qv::net::host::ParseIpv4(text, static_cast<std::uint8_t*>(address)) ? 1 : 0;
  if (family == AF_INET6) return qv::net::host::ParseIpv6(text, static_cast<std::uint8_t*>(address)) ? 1 : 0;
  WSASetLastError(WSAEAFNOSUPPORT);
  return -1;
}

hostent* gethostbyaddr(const char* address, int length, int type) {
  if (!Started()) {
    Fail(WSANOTINITIALISED);
    return nullptr;
  }
  if (!address) {
    Fail(WSAEFAULT);
    return nullptr;
  }
  if ((type == AF_INET && length != 4) || (type == AF_INET6 && length != 16)) {
    Fail(WSAEFAULT);
    return nullptr;
  }
  if (type != AF_INET && type != AF_INET6) {
    Fail(WSAEAFNOSUPPORT);
    return nullptr;
  }
  thread_local ThreadHost host;
  std::string name;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(address);
  // The machine's hosts file answers first, as on the system; then the host's resolver.
  auto fromHostsFile = qv::net::NameInHostsFile(bytes, static_cast<std::size_t>(length));
  if (fromHostsFile) name = std::move(*fromHostsFile);
  switch (fromHostsFile ? qv::net::host::Lookup::kFound
                        : qv::net::host::ReverseLookup(bytes, static_cast<std::size_t>(length), &name)) {
    case qv::net::host::Lookup::kFound: break;
    case qv::net::host::Lookup::kNotFound: Fail(WSAHOST_NOT_FOUND); return nullptr;
    case qv::net::host::Lookup::kTryAgain: Fail(WSATRY_AGAIN); return nullptr;
    case qv::net::host::Lookup::kFailed: Fail(WSANO_RECOVERY); return nullptr;
  }
  host.name = std::move(name);
  host.address.assign(address, address + length);
  host.addresses[0] = host.address.data();
  host.record.h_name = host.name.data();
  host.record.h_aliases = host.aliases;
  host.record.h_addrtype = static_cast<short>(type);
  host.record.h_length = static_cast<short>(length);
  host.record.h_addr_list = host.addresses;
  SetLastError(0);
  return &host.record;
}

INT WSAStringToAddressW(LPWSTR addressString, INT addressFamily, LPWSAPROTOCOL_INFOW, LPSOCKADDR address,
                        INT* addressLength) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  if (!addressString || !addressLength) return Fail(WSAEFAULT);
  if (addressFamily != AF_INET && addressFamily != AF_INET6) return Fail(WSAEAFNOSUPPORT);
  const INT needed = addressFamily == AF_INET ? INT{sizeof(sockaddr_in)} : INT{sizeof(sockaddr_in6)};
  if (!address || *addressLength < needed) {
    *addressLength = needed;
    return Fail(WSAEFAULT);
  }
  const std::u16string_view wide = qv::text::View(addressString);
  // Address literals are ASCII; anything else is no literal (and is not converted lossily).
  if (wide.size() > 256 || std::any_of(wide.begin(), wide.end(), [](char16_t c) { return c == 0 || c > 0x7E; }))
    return Fail(WSAEINVAL);
  std::string text(wide.begin(), wide.end());

  if (addressFamily == AF_INET) {
    USHORT port = 0;
    if (std::size_t colon = text.find(':'); colon != std::string::npos) {
      auto p = ParsePort(std::string_view(text).substr(colon + 1));
      if (!p) return Fail(WSAEINVAL);
      port = *p;
      text.resize(colon);
    }
    auto value = ParseLooseIpv4(text);
    if (!value) return Fail(WSAEINVAL);
    sockaddr_in record{};
    record.sin_family = AF_INET;
    record.sin_port = port;
    record.sin_addr.s_addr = ToNetworkOrder(*value);
    std::memcpy(address, &record, sizeof record);
    *addressLength = needed;
    return 0;
  }

  USHORT port = 0;
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find(']');
    if (close == std::string::npos) return Fail(WSAEINVAL);
    std::string_view rest = std::string_view(text).substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return Fail(WSAEINVAL);
      auto p = ParsePort(rest.substr(1));
      if (!p) return Fail(WSAEINVAL);
      port = *p;
    }
    text = text.substr(1, close - 1);
  }
  ULONG scope = 0;
  if (std::size_t percent = text.find('%'); percent != std::string::npos) {
    std::string_view digits = std::string_view(text).substr(percent + 1);
    if (digits.empty() || digits.size() > 9) return Fail(WSAEINVAL);
    for (char c : digits) {
      if (c < '0' || c > '9') return Fail(WSAEINVAL);
      scope = scope * 10 + static_cast<ULONG>(c - '0');
    }
    text.resize(percent);
  }
  sockaddr_in6 record{};
  if (!qv::net::host::ParseIpv6(text.c_str(), record.sin6_addr.s6_addr)) return Fail(WSAEINVAL);
  record.sin6_family = AF_INET6;
  record.sin6_port = port;
  record.sin6_scope_id = scope;
  std::memcpy(address, &record, sizeof record);
  *addressLength = needed;
  return 0;
}
