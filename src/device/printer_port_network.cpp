// What the port monitor's registry key says of a port: address, port number, SNMP community.
#include <vector>

#include "device/driver_directory.h"
#include "device/port_address.h"
#include "device/print_driver.h"
#include "device/printer_port.h"
#include "device/text_util.h"
#include "platform/spooler/spooler.h"
#include "platform/text/case.h"

namespace qv::device {

namespace {

constexpr const WCHAR* kMonitorsPath = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";

// The registry of the server (a connection that fails falls back to this machine's).
class MachineHive {
 public:
  explicit MachineHive(const std::u16string& serverName) {
    if (!serverName.empty() && RegConnectRegistryW(serverName.c_str(), HKEY_LOCAL_MACHINE, &remote_) != ERROR_SUCCESS)
      remote_ = nullptr;
  }
  ~MachineHive() {
    if (remote_) RegCloseKey(remote_);
  }
  MachineHive(const MachineHive&) = delete;
  MachineHive& operator=(const MachineHive&) = delete;
  HKEY get() const { return remote_ ? remote_ : HKEY_LOCAL_MACHINE; }

 private:
  HKEY remote_ = nullptr;
};

}  // namespace

bool PrinterPort::ResolveNetworkPort() {
  if (isNetworkPort_ || portName_.empty()) return isNetworkPort_;
  Block info = QueryPrinterInfo(printer_, 4);
  const WCHAR* server = nullptr;
  if (info) {
    server = info.As<PRINTER_INFO_4W>()->pServerName;
  } else if ((info = QueryPrinterInfo(printer_, 2))) {
    server = info.As<PRINTER_INFO_2W>()->pServerName;
  }
  if (server) serverName_ = TextOf(server, 32767);
  if (LookupPortInfo()) isNetworkPort_ = ReadMonitorPortSettings();
  return isNetworkPort_;
}

bool PrinterPort::LookupPortInfo() {
  DWORD count = 0;
  Block ports = EnumServerPorts(serverName_.empty() ? nullptr : serverName_.c_str(), &count);
  if (!ports) return false;
  const auto* records = ports.As<PORT_INFO_2W>();
  for (DWORD i = 0; i < count; ++i) {
    if (!records[i].pPortName || !qv::text::EqualsNoCase(TextOf(records[i].pPortName, 32767), portName_)) continue;
    monitorName_ = TextOf(records[i].pMonitorName, 32767);
    description_ = TextOf(records[i].pDescription, 32767);
    return true;
  }
  return false;
}

bool PrinterPort::ReadMonitorPortSettings() {
  RegKey port;
  if (!OpenMonitorPortKey(port.Out())) return false;
  return Contains(description_, u"IPX/SPX") ? ReadIpxPortValues(port.get()) : ReadTcpPortValues(port.get());
}

bool PrinterPort::OpenMonitorPortKey(HKEY* outKey) {
  if (!outKey) return false;
  *outKey = nullptr;
  std::u16string monitorsPath = kMonitorsPath;
  std::u16string examined;
  if (RegistryKeyExists(HKEY_LOCAL_MACHINE, u"Cluster")) {
    PrintDriver driver(printer_);
    driver.GetDriverPath(examined);
  }
  if (examined.empty()) {
    std::u16string server = serverName_;
    if (!server.empty() && !StartsWith(server, u"\\")) server = u"\\\\" + server;
    GetServerDriverDirectory(server, examined);
  }
  std::u16string resource;
  if (IsOutsideLocalDriverDirectory(examined) && ClusterResourceFromPath(examined, resource))
    monitorsPath = u"Cluster\\Resources\\" + resource + u"\\Parameters\\Monitors";
  monitorsPath += u"\\";

  MachineHive hive(serverName_);
  RegKey monitors, monitor, ports;
  if (RegOpenKeyExW(hive.get(), monitorsPath.c_str(), 0, KEY_READ, monitors.Out()) != ERROR_SUCCESS) return false;
  if (RegOpenKeyExW(monitors.get(), monitorName_.c_str(), 0, KEY_READ, monitor.Out()) != ERROR_SUCCESS &&
      !FindMonitorByDriver(monitors.get(), monitor.Out()))
    return false;
  const HKEY portParent =
      RegOpenKeyExW(monitor.get(), u"Ports", 0, KEY_READ, ports.Out()) == ERROR_SUCCESS ? ports.get() : monitor.get();
  return RegOpenKeyExW(portParent, portName_.c_str(), 0, KEY_READ, outKey) == ERROR_SUCCESS;
}

bool PrinterPort::FindMonitorByDriver(HKEY monitorsKey, HKEY* outKey) {
  if (!outKey) return false;
  *outKey = nullptr;
  for (DWORD i = 0;; ++i) {
    std::vector<WCHAR> name(1025);
    const LONG rc = RegEnumKeyW(monitorsKey, i, name.data(), 1024);
    if (rc == ERROR_NO_MORE_ITEMS) return false;
    if (rc != ERROR_SUCCESS) {
      // Only a name too long is skipped; any other failure would repeat for every index.
      if (rc == ERROR_MORE_DATA) continue;
      return false;
    }
    auto driver = ReadRegistryText(monitorsKey, name.data(), u"Driver", 2048);
    if (!driver || driver->empty() || !qv::text::EqualsNoCase(*driver, monitorName_)) continue;
    if (RegOpenKeyExW(monitorsKey, name.data(), 0, KEY_READ, outKey) != ERROR_SUCCESS) continue;
    description_ = TextOf(name.data(), 1024);
    return true;
  }
}

bool PrinterPort::ReadTcpPortValues(HKEY key) {
  auto host = ReadRegistryText(key, nullptr, u"HostName", 2048);
  if (host && !host->empty()) {
    address_ = *host;
    const int family = ClassifyHostText(address_.c_str());
    portType_ = (family == 2 || family == 23) ? kPortIpAddress : kPortHostName;
  } else if (auto ip = ReadRegistryText(key, nullptr, u"IPAddress", 2048); ip && !ip->empty()) {
    address_ = *ip;
    portType_ = kPortIpAddress;
  } else {
    return false;
  }
  DWORD number = 0, size = sizeof number, type = 0;
  if (RegQueryValueExW(key, u"PortNumber", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof number)
    portNumber_ = static_cast<int>(number);
  return true;
}

bool PrinterPort::ReadIpxPortValues(HKEY) {
  portNumber_ = kIpxPortNumber;
  return false;
}

std::u16string PrinterPort::ReadCommunityName() {
  if (!community_.empty()) return community_;
  RegKey port;
  if (!OpenMonitorPortKey(port.Out())) return community_;
  DWORD size = 0, type = 0;
  if (RegQueryValueExW(port.get(), u"SNMP Community", nullptr, &type, nullptr, &size) != ERROR_SUCCESS || !size)
    return community_;
  std::vector<BYTE> block(2 * static_cast<std::size_t>(size));
  DWORD got = static_cast<DWORD>(block.size());
  if (RegQueryValueExW(port.get(), u"SNMP Community", nullptr, &type, block.data(), &got) == ERROR_SUCCESS)
    community_ = TextFromBytes(block.data(), got);
  return community_;
}

bool PrinterPort::GetConfiguredAddressByName(std::u16string& outAddress, const WCHAR* printerName) {
  PrinterHandle printer(printerName, PRINTER_ACCESS_USE);
  return printer && GetConfiguredAddress(outAddress, printer.get());
}

bool PrinterPort::GetConfiguredAddress(std::u16string& outAddress, HANDLE printer) {
  if (!printer) printer = printer_;
  for (const WCHAR* name : {u"HalcAutoCreatedClientPort", u"DeviceConfigAddress", u"NovellSNMPAddressAndPort"}) {
    auto value = ReadPrinterDataText(printer, nullptr, name, 1024);
    if (value && !value->empty()) return ParseHostAndPort(*value, outAddress, portNumber_, portType_);
  }
  return false;
}

}  // namespace qv::device
