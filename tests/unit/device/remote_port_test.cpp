// What lies behind a port beyond its name: the printer data of auto-created ports, the monitor's
// key (found by its name or by its driver) with the SNMP community, and the ports of a print
// server's printer reached from session and client ports.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "device/printer_port.h"
#include "platform/spooler/spooler.h"
#include "support/temp_machine.h"

namespace {

using qv::device::PrinterPort;
using qv::machine::EncodeString;
using qv::machine::Hive;

constexpr char16_t kMonitors[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\";

std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

class RemotePort : public qv::testing::MachineTest {
 protected:
  ~RemotePort() override {
    for (HANDLE h : opened_) ClosePrinter(h);
  }
  // A local printer on the port (its printer data stays when it is added again).
  HANDLE Add(const std::u16string& name, const std::u16string& port) {
    machine_->AddDriver({.name = u"QV Driver", .driverPath = u"qvps.dll", .dependentFiles = {u"QvUni.DLL"}});
    machine_->AddPrinter({.name = name, .port = port, .driver = u"QV Driver"});
    return Open(name);
  }
  HANDLE Open(const std::u16string& name) {
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.c_str(), &printer, nullptr)) << Narrow(name);
    opened_.push_back(printer);
    return printer;
  }
  void Data(const std::u16string& printer, const char16_t* name, const char16_t* value) {
    if (value) machine_->SetPrinterData(printer, u"", name, REG_SZ, EncodeString(value));
  }
  void InstallSystemObjectLibrary() {
    std::ifstream in(QV_FIXTURE_QVSYSOBJ, std::ios::binary);
    machine_->WriteFile(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVSysObj.dll",
                        std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }

  std::vector<HANDLE> opened_;
};

TEST_F(RemotePort, SplitServerAndPrinterNeedsThePrintServersName) {
  struct Case {
    const char* name;
    std::u16string printerName;
    const char16_t* printServer;  // printer data, null: unset
    const char16_t* remoteName;
    bool answer;
    std::u16string serverPath, outName;
  };
  const Case cases[] = {
      {"no print server", u"Laser (from PC)", nullptr, nullptr, false, u"\\\\GIVEN", u"Laser"},
      {"the remark goes", u"Laser (from PC)", u"SRV", nullptr, true, u"\\\\SRV", u"Laser"},
      {"the remote name wins", u"Laser (from PC)", u"SRV", u"Queue 1", true, u"\\\\SRV", u"Queue 1"},
      {"no remark", u"Laser", u"SRV", nullptr, true, u"\\\\SRV", u"Laser"},
      {"only a remark", u"(from PC)", u"SRV", nullptr, false, u"\\\\SRV", u""},
  };
  for (const Case& c : cases) {
    const std::u16string printerName = u"Laser " + std::u16string(c.name, c.name + std::strlen(c.name));
    HANDLE printer = Add(printerName, u"TS005");
    Data(printerName, u"PrintServerName", c.printServer);
    Data(printerName, u"PrinterName", c.remoteName);
    PrinterPort port(printer);
    std::u16string serverPath = u"\\\\GIVEN", name = u"?";
    EXPECT_EQ(port.SplitServerAndPrinter(c.printerName, serverPath, name), c.answer) << c.name;
    EXPECT_EQ(serverPath, c.serverPath) << c.name;
    EXPECT_EQ(name, c.outName) << c.name;
  }
}

TEST_F(RemotePort, APrintServersPrinterGivesItsPort) {
  machine_->AddPrinter({.name = u"Queue 1", .server = u"\\\\SRV", .port = u"IP_10.1.1.1", .driver = u"QV Driver"});
  machine_->AddPrinter({.name = u"Queue 2", .server = u"\\\\SRV", .port = u"odd port", .driver = u"QV Driver"});
  struct Case {
    const char16_t* remoteName;
    bool answer;
    std::u16string portName, address;
    int type;
  };
  const Case cases[] = {
      {u"Queue 1", true, u"IP_10.1.1.1", u"10.1.1.1", qv::device::kPortIpAddress},
      // A port that says nothing of its address, and no system-object library to ask.
      {u"Queue 2", false, u"TS005", u"", qv::device::kPortNotClassified},
  };
  for (const Case& c : cases) {
    const std::u16string printerName = std::u16string(c.remoteName) + u" (from PC)";
    HANDLE printer = Add(printerName, u"TS005");
    Data(printerName, u"PrintServerName", u"SRV");
    Data(printerName, u"PrinterName", c.remoteName);
    PrinterPort port(printer);
    EXPECT_EQ(port.ResolveRemotePort(u"\\\\PC", printerName), c.answer) << Narrow(c.remoteName);
    EXPECT_EQ(port.PortName(), c.portName) << Narrow(c.remoteName);
    EXPECT_EQ(port.Address(), c.address) << Narrow(c.remoteName);
    EXPECT_EQ(port.Type(), c.type) << Narrow(c.remoteName);
  }
}

// A session port names the client machine in its description; the printer's port there comes
// from the system-object library. Without the machine's name the port stays a session port.
TEST_F(RemotePort, SessionPortsResolveThroughTheClientMachine) {
  InstallSystemObjectLibrary();
  struct Case {
    std::u16string port, description;
    std::u16string portName, address;
    int type;
  };
  const Case cases[] = {
      {u"TS005", u"CLIENTPC:  PRN", u"IP_10.9.8.7", u"10.9.8.7", qv::device::kPortIpAddress},
      {u"TS006", u"no client named", u"TS006", u"TS006", qv::device::kPortSession},
  };
  for (const Case& c : cases) {
    machine_->AddPort({.name = c.port, .monitor = u"TS Monitor", .description = c.description});
    HANDLE printer = Add(u"Remote Laser", c.port);
    PrinterPort port(printer);
    EXPECT_TRUE(port.ParsePortName(true)) << Narrow(c.description);
    EXPECT_EQ(port.PortName(), c.portName) << Narrow(c.description);
    EXPECT_EQ(port.Address(), c.address) << Narrow(c.description);
    EXPECT_EQ(port.Type(), c.type) << Narrow(c.description);
    EXPECT_EQ(port.ResolveClientPort(), false) << "only client ports";
  }
}

// This machine has no client network to enumerate: a client port stays what its name says.
TEST_F(RemotePort, AClientPortWithoutItsClientStaysAClientPort) {
  machine_->AddPort({.name = u"client:2:LPT1", .monitor = u"TS Monitor", .description = u"client port"});
  HANDLE printer = Add(u"Laser (from PC)", u"client:2:LPT1");
  PrinterPort port(printer);
  EXPECT_TRUE(port.ParsePortName(true));
  EXPECT_EQ(port.Type(), qv::device::kPortClient);
  EXPECT_EQ(port.Address(), u"client:2:LPT1");
  EXPECT_FALSE(port.ResolveClientPort());
  EXPECT_FALSE(port.ResolveSessionPort());
}

TEST_F(RemotePort, AutoCreatedPortsKeepTheirAddressInPrinterData) {
  struct Case {
    const char* name;
    const char16_t *halc, *device, *novell;
    bool answer;
    std::u16string address;
    int portNumber, type;
  };
  const Case cases[] = {
      {"client port with its port", u"10.1.2.3:9101", nullptr, nullptr, true, u"10.1.2.3", 9101, 1},
      {"the first non-empty value", u"", u"printer7", u"10.0.0.1", true, u"printer7", 9100, 0},
      {"the last one", nullptr, nullptr, u"10.0.0.1:161", true, u"10.0.0.1", 161, 1},
      {"a port without host", u":9100", nullptr, nullptr, false, u"", 0, 12},
      {"none", nullptr, nullptr, nullptr, false, u"", 0, 12},
  };
  for (const Case& c : cases) {
    const std::u16string printerName = u"Laser " + std::u16string(c.name, c.name + std::strlen(c.name));
    HANDLE printer = Add(printerName, u"USB001");
    Data(printerName, u"HalcAutoCreatedClientPort", c.halc);
    Data(printerName, u"DeviceConfigAddress", c.device);
    Data(printerName, u"NovellSNMPAddressAndPort", c.novell);
    PrinterPort port(static_cast<const WCHAR*>(u"x"));
    std::u16string address;
    EXPECT_EQ(port.GetConfiguredAddress(address, printer), c.answer) << c.name;
    EXPECT_EQ(address, c.address) << c.name;
    EXPECT_EQ(port.PortNumber(), c.portNumber) << c.name;
    EXPECT_EQ(port.Type(), c.type) << c.name;
    std::u16string byName;
    EXPECT_EQ(port.GetConfiguredAddressByName(byName, printerName.c_str()), c.answer) << c.name;
    EXPECT_EQ(byName, c.address) << c.name;
  }
  PrinterPort port(static_cast<const WCHAR*>(u"x"));
  std::u16string address;
  EXPECT_FALSE(port.GetConfiguredAddressByName(address, u"No such printer"));
}

// A monitor whose key is not named as the spooler names it is found by its "Driver" value; its
// key's name becomes the description. The community is read once.
TEST_F(RemotePort, TheMonitorIsFoundByItsDriverAndGivesTheCommunity) {
  machine_->AddPort({.name = u"QVP1", .monitor = u"QV Port Monitor", .description = u"QV port"});
  machine_->AddPort({.name = u"QVP2", .monitor = u"QV Port Monitor", .description = u"QV port"});
  machine_->SetRegistryString(Hive::LocalMachine, std::u16string(kMonitors) + u"AAA", u"Driver", u"");
  machine_->SetRegistryString(Hive::LocalMachine, std::u16string(kMonitors) + u"BBB", u"Driver", u"other.dll");
  const std::u16string ports = std::u16string(kMonitors) + u"QVMON\\Ports\\";
  machine_->SetRegistryString(Hive::LocalMachine, std::u16string(kMonitors) + u"QVMON", u"Driver",
                              u"qv port monitor");
  machine_->SetRegistryString(Hive::LocalMachine, ports + u"QVP1", u"HostName", u"printer7");
  machine_->SetRegistryDword(Hive::LocalMachine, ports + u"QVP1", u"PortNumber", 9101);
  machine_->SetRegistryString(Hive::LocalMachine, ports + u"QVP1", u"SNMP Community", u"private");
  machine_->SetRegistryString(Hive::LocalMachine, ports + u"QVP2", u"IPAddress", u"10.0.0.2");

  PrinterPort port(Add(u"Laser", u"QVP1"));
  ASSERT_TRUE(port.ResolveNetworkPort());
  EXPECT_EQ(port.Address(), u"printer7");
  EXPECT_EQ(port.Type(), qv::device::kPortHostName);
  EXPECT_EQ(port.PortNumber(), 9101);
  EXPECT_EQ(port.Description(), u"QVMON");
  EXPECT_TRUE(port.IsExtendedRawPort());
  EXPECT_EQ(port.GetCommunityName(), u"private");
  machine_->SetRegistryString(Hive::LocalMachine, ports + u"QVP1", u"SNMP Community", u"public");
  EXPECT_EQ(port.GetCommunityName(), u"private");

  PrinterPort other(Add(u"Other", u"QVP2"));
  ASSERT_TRUE(other.ResolveNetworkPort());
  EXPECT_EQ(other.Address(), u"10.0.0.2");
  EXPECT_EQ(other.GetCommunityName(), u"");

  machine_->SetRegistryString(Hive::LocalMachine, std::u16string(kMonitors) + u"QVMON", u"Driver", u"");
  PrinterPort lost(Add(u"Lost", u"QVP1"));
  EXPECT_FALSE(lost.ResolveNetworkPort());
}

}  // namespace
