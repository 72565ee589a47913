#include "device/port_address.h"

#include <array>
#include <string>
#include <vector>

#include "device/port_information.h"
#include "device/text_util.h"
#include "platform/com/com.h"
#include "platform/net/winsock.h"
#include "platform/spooler/spooler.h"
#include "platform/win/last_error.h"

namespace qv::device {

namespace {

constexpr const WCHAR* kMonitorsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
constexpr const WCHAR* kSbp2DeviceClassKey =
    u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
// Enumerations of keys that come from outside stop here.
constexpr DWORD kMaxSubkeys = 1000;
// Text values of a port key are read into buffers of this size.
constexpr DWORD kPortValueBytes = 520;

// The monitor's port key: the address it names, by the order of preference. Answers false
// when the search has to end without an address.
enum class PortKeyResult { kAddress, kNextMonitor, kEnd };

PortKeyResult ReadPortKeyAddress(HKEY portsKey, const WCHAR* portName, std::u16string* address) {
  auto ipv4 = ReadRegistryText(portsKey, portName, u"IPAddress", kPortValueBytes);
  if (!ipv4) return PortKeyResult::kNextMonitor;
  *address = *ipv4;
  if (address->empty()) {
    RegKey port;
    if (RegOpenKeyExW(portsKey, portName, 0, KEY_READ, port.Out()) == ERROR_SUCCESS) {
      DWORD size = 0, type = 0;
      if (RegQueryValueExW(port.get(), u"IPV6AddressEx", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size) {
        std::vector<BYTE> block(2 * static_cast<std::size_t>(size));
        DWORD got = static_cast<DWORD>(block.size());
        if (RegQueryValueExW(port.get(), u"IPV6AddressEx", nullptr, &type, block.data(), &got) == ERROR_SUCCESS) {
          std::u16string v6 = TextFromBytes(block.data(), got);
          // The zone ("%12") names an interface of the machine that wrote it; it is dropped.
          *address = v6.substr(0, std::min(v6.find(u'%'), kAddressChars - 1));
        }
      }
    }
  }
  if (address->empty()) {
    auto host = ReadRegistryText(portsKey, portName, u"HostName", kPortValueBytes);
    if (!host) return PortKeyResult::kEnd;
    *address = *host;
  }
  if (address->empty()) {
    auto id = ReadRegistryText(portsKey, portName, u"QVNetworkPrinterID", kPortValueBytes);
    if (!id || id->empty()) return PortKeyResult::kEnd;
    *address = *id;
  }
  return PortKeyResult::kAddress;
}

}  // namespace

int ResolvePortAddress(const WCHAR* portName, WCHAR* outAddress, HANDLE printer) {
  if (!portName || !outAddress) return 0;
  const std::u16string_view name = TextOf(portName, 32767);
  static constexpr std::array<std::u16string_view, 8> kLocalPorts = {u"FILE:", u"LPT1:", u"LPT2:", u"LPT3:",
                                                                     u"COM1:", u"COM2:", u"COM3:", u"COM4:"};
  for (auto local : kLocalPorts)
    if (name == local) return 0;
  if (StartsWith(name, u"USB")) return 0;

  // The helpers write up to kAddressChars units; the caller's array is shorter.
  WCHAR address[kAddressChars] = {};
  int result;
  if (StartsWith(name, u"1394_")) {
    WCHAR path[MAX_PATH] = {};
    Find1394DevicePath(portName, path);
    result = path[0] ? QueryInquiryAddress(path, address) : 0;
  } else if (Contains(name, u"WSD") || Contains(name, u"/.ipp")) {
    result = QueryPortComponentAddress(printer, address);
  } else if (IsLocalServerClustered() || IsClusterPrinter(printer)) {
    result = FindClusterPortAddress(portName, address);
  } else {
    result = FindTcpMonitorPortAddress(portName, address);
  }
  CopyText(outAddress, kResolvedAddressChars, TextOf(address, kAddressChars));
  return result;
}

int FindTcpMonitorPortAddress(const WCHAR* portName, WCHAR* outAddress) {
  if (!portName || !outAddress) return 0;
  RegKey monitors;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMonitorsKey, 0, KEY_READ, monitors.Out()) != ERROR_SUCCESS) return 0;
  for (DWORD m = 0; m < kMaxSubkeys; ++m) {
    WCHAR monitor[MAX_PATH] = {};
    if (RegEnumKeyW(monitors.get(), m, monitor, MAX_PATH) != ERROR_SUCCESS) return 0;
    std::u16string portsPath = std::u16string(TextOf(monitor, MAX_PATH)) + u"\\Ports";
    portsPath.resize(std::min<std::size_t>(portsPath.size(), 256));
    RegKey ports;
    if (RegOpenKeyExW(monitors.get(), portsPath.c_str(), 0, KEY_READ, ports.Out()) != ERROR_SUCCESS) continue;
    // Only an address read here counts: the caller's buffer may hold anything.
    bool found = false;
    for (DWORD p = 0; p < kMaxSubkeys; ++p) {
      WCHAR port[MAX_PATH] = {};
      if (RegEnumKeyW(ports.get(), p, port, MAX_PATH) != ERROR_SUCCESS) break;
      if (TextOf(port, MAX_PATH) != TextOf(portName, 32767)) continue;
      std::u16string address;
      const PortKeyResult result = ReadPortKeyAddress(ports.get(), port, &address);
      if (result == PortKeyResult::kEnd) return 0;
      if (result == PortKeyResult::kAddress && !address.empty()) {
        CopyText(outAddress, kAddressChars, address);
        found = true;
      }
      break;
    }
    if (found) return 1;
  }
  // So many monitors come from a damaged registry; that is no address.
  return 0;
}

int Find1394DevicePath(const WCHAR* portName, WCHAR* outPath) {
  if (!portName || !outPath) return 0;
  const std::u16string_view name = TextOf(portName, 32767);
  if (!StartsWith(name, u"1394_") || name.size() == 5 || name[5] < u'0' || name[5] > u'9') return 0;
  const DWORD portNumber = static_cast<DWORD>(LeadingNumber(name.substr(5)));
  RegKey classKey;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSbp2DeviceClassKey, 0, KEY_READ, classKey.Out()) != ERROR_SUCCESS) return 0;
  for (DWORD i = 0; i < kMaxSubkeys; ++i) {
    WCHAR sub[MAX_PATH] = {};
    if (RegEnumKeyW(classKey.get(), i, sub, MAX_PATH) != ERROR_SUCCESS) return 0;
    const std::u16string device(TextOf(sub, MAX_PATH));
    const std::u16string parameters = device + u"\\#\\Device Parameters";
    auto baseName = ReadRegistryText(classKey.get(), parameters.c_str(), u"Base Name", kPortValueBytes);
    if (!baseName || *baseName != u"1394_") continue;
    DWORD number = 0, size = sizeof number, type = 0;
    if (RegGetValueW(classKey.get(), parameters.c_str(), u"Port Number", RRF_RT_REG_DWORD, &type, &number, &size) !=
            ERROR_SUCCESS ||
        number != portNumber)
      continue;
    const std::u16string linkKey = device + u"\\#";
    auto link = ReadRegistryText(classKey.get(), linkKey.c_str(), u"SymbolicLink", MAX_PATH * sizeof(WCHAR));
    if (link && Contains(*link, u"SBP2")) {
      CopyText(outPath, MAX_PATH, *link);
      return 1;
    }
    outPath[0] = 0;
  }
  // No match among so many keys is no device.
  return 0;
}

int QueryPortComponentAddress(HANDLE printer, WCHAR* outAddress) {
  if (!printer || !outAddress) return 0;
  Block info = QueryPrinterInfo(printer, 2);
  if (!info) return 0;
  const auto* record = info.As<PRINTER_INFO_2W>();
  IQVPortInformation* component = nullptr;
  if (FAILED(CoCreateInstance(CLSID_QVPortInformation, nullptr, CLSCTX_ALL, IID_IQVPortInformation,
                              reinterpret_cast<void**>(&component))) ||
      !component)
    return 0;
  int result = 0;
  DWORD supported = 0, value = 0;
  if (SUCCEEDED(component->QueryPortSupport(record->pPrinterName, record->pPortName, &supported, &value)) &&
      supported) {
    LPWSTR address = nullptr;
    if (SUCCEEDED(component->GetPortAddress(&address, &value)) && address) {
      CopyText(outAddress, kAddressChars, TextOf(address, 32767));
      CoTaskMemFree(address);
      result = 1;
    }
  }
  component->Release();
  return result;
}

int ClassifyHostText(const WCHAR* text) {
  if (!text) return 0;
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  int family = 0;
  if (data.wVersion == MAKEWORD(2, 2)) {
    std::u16string copy(TextOf(text, 32767));
    alignas(8) BYTE address[128] = {};
    INT size = sizeof address;
    if (WSAStringToAddressW(copy.data(), AF_INET, nullptr, reinterpret_cast<LPSOCKADDR>(address), &size) == 0 ||
        (size = sizeof address,
         WSAStringToAddressW(copy.data(), AF_INET6, nullptr, reinterpret_cast<LPSOCKADDR>(address), &size) == 0))
      family = reinterpret_cast<const sockaddr*>(address)->sa_family;
  }
  WSACleanup();
  return family;
}

bool IsClusterPrinter(HANDLE printer) {
  auto value = ReadPrinterDataNumber(printer, u"ClusterPrinter");
  return value && *value != 0;
}

bool IsLocalServerClustered() {
  HANDLE server = nullptr;
  if (!OpenPrinterW(nullptr, &server, nullptr)) return false;
  const bool clustered = IsClusterPrinter(server);
  ClosePrinter(server);
  return clustered;
}

Block EnumServerPorts(const WCHAR* serverName, DWORD* outCount) {
  if (outCount) *outCount = 0;
  DWORD needed = 0, count = 0;
  EnumPortsW(serverName, 2, nullptr, 0, &needed, &count);
  if (needed == 0) return {};
  Block b;
  b.size = needed + 128;
  b.data.reset(new (std::nothrow) BYTE[b.size]());
  if (!b) return {};
  if (!EnumPortsW(serverName, 2, b.data.get(), b.size, &needed, &count)) return {};
  if (outCount) *outCount = count;
  return b;
}

Block EnumClientNetworkPrinters(DWORD* outCount) {
  if (outCount) *outCount = 0;
  const WCHAR* name = u"Client Network!\\\\Client";
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_NAME, name, 2, nullptr, 0, &needed, &count);
  if (needed == 0) return {};
  Block b;
  b.size = needed + 1024;
  b.data.reset(new (std::nothrow) BYTE[b.size]());
  if (!b) return {};
  if (!EnumPrintersW(PRINTER_ENUM_NAME, name, 2, b.data.get(), b.size, &needed, &count)) return {};
  if (outCount) *outCount = count;
  return b;
}

}  // namespace qv::device
