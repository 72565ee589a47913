#include "device/port_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fake_components.h"
#include "platform/com/com.h"
#include "platform/kernel/module.h"
#include "platform/spooler/spooler.h"
#include "platform/win/last_error.h"
#include "support/temp_machine.h"

namespace {

using qv::machine::Hive;
using qv::testing::FakeDevice;
using qv::testing::MachineTest;

constexpr char16_t kPorts[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
constexpr char16_t kSbp2Class[] =
    u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\";

class PortAddress : public MachineTest {
 protected:
  void Port(const std::u16string& name, const std::u16string& value, const std::u16string& data) {
    machine_->SetRegistryString(Hive::LocalMachine, kPorts + name, value, data);
  }
  // The answer and the address of ResolvePortAddress.
  std::pair<int, std::u16string> Resolve(const std::u16string& port, HANDLE printer = nullptr) {
    WCHAR address[qv::device::kResolvedAddressChars] = {};
    int result = qv::device::ResolvePortAddress(port.c_str(), address, printer);
    return {result, address};
  }
};

TEST_F(PortAddress, StandardTcpIpPortsInOrderOfPreference) {
  Port(u"IP_10.0.0.9", u"IPAddress", u"10.0.0.9");
  Port(u"V6", u"IPAddress", u"");
  Port(u"V6", u"IPV6AddressEx", u"fe80::2%12");
  Port(u"ID", u"IPAddress", u"");
  Port(u"ID", u"HostName", u"");
  Port(u"ID", u"QVNetworkPrinterID", u"QV-0042");
  Port(u"NONE", u"IPAddress", u"");
  Port(u"NONE", u"HostName", u"");
  Port(u"NONE", u"QVNetworkPrinterID", u"");
  Port(u"LPT1:X", u"IPAddress", u"10.0.0.1");
  EXPECT_EQ(Resolve(u"IP_10.0.0.9"), std::make_pair(1, std::u16string(u"10.0.0.9")));
  EXPECT_EQ(Resolve(u"V6"), std::make_pair(1, std::u16string(u"fe80::2")));
  EXPECT_EQ(Resolve(u"ID"), std::make_pair(1, std::u16string(u"QV-0042")));
  EXPECT_EQ(Resolve(u"NONE").first, 0);
  // Port names compare with letter case.
  EXPECT_EQ(Resolve(u"ip_10.0.0.9").first, 0);
  // Only the whole names of local ports are excluded.
  EXPECT_EQ(Resolve(u"LPT1:X"), std::make_pair(1, std::u16string(u"10.0.0.1")));
  for (const char16_t* local : {u"FILE:", u"LPT1:", u"COM4:", u"USB001"}) EXPECT_EQ(Resolve(local).first, 0);
}

TEST_F(PortAddress, ACallersStaleBufferIsNoAddress) {
  Port(u"IP_10.0.0.9", u"IPAddress", u"10.0.0.9");
  WCHAR address[qv::device::kAddressChars] = u"10.6.6.6";
  EXPECT_EQ(qv::device::FindTcpMonitorPortAddress(u"IP_10.0.0.10", address), 0);
  EXPECT_EQ(qv::device::FindTcpMonitorPortAddress(u"IP_10.0.0.9", address), 1);
  EXPECT_EQ(std::u16string(address), u"10.0.0.9");
}

TEST_F(PortAddress, A1394DeviceReportsItsAddressInItsInquiryAnswer) {
  auto addDevice = [&](const std::u16string& key, DWORD port, const std::u16string& link, BYTE a,
                       std::size_t answered = 96) {
    const std::u16string base = kSbp2Class + key;
    machine_->SetRegistryString(Hive::LocalMachine, base + u"\\#\\Device Parameters", u"Base Name", u"1394_");
    machine_->SetRegistryDword(Hive::LocalMachine, base + u"\\#\\Device Parameters", u"Port Number", port);
    machine_->SetRegistryString(Hive::LocalMachine, base + u"\\#", u"SymbolicLink", link);
    std::vector<BYTE> inquiry(std::max<std::size_t>(answered, 40), 0);
    inquiry[36] = a;
    inquiry[37] = 1;
    inquiry[38] = 2;
    inquiry[39] = 3;
    if (a == 0) inquiry[37] = inquiry[38] = inquiry[39] = 0;
    inquiry.resize(answered);
    machine_->AddScsiDevice(link, inquiry);
  };
  addDevice(u"##?#SBP2#QV#1", 1, u"\\\\?\\SBP2#QV#1", 10);
  addDevice(u"##?#SBP2#QV#2", 2, u"\\\\?\\SBP2#QV#2", 0);
  addDevice(u"##?#OTHER#3", 3, u"\\\\?\\OTHER#3", 10);
  addDevice(u"##?#SBP2#QV#4", 4, u"\\\\?\\SBP2#QV#4", 10, 39);  // the answer stops before byte 39
  addDevice(u"##?#SBP2#QV#5", 5, u"\\\\?\\SBP2#QV#5", 10, 40);
  EXPECT_EQ(Resolve(u"1394_1"), std::make_pair(1, std::u16string(u"10.1.2.3")));
  EXPECT_EQ(Resolve(u"1394_2"), std::make_pair(7, std::u16string()));  // all-zero address
  EXPECT_EQ(Resolve(u"1394_3").first, 0);                              // no SBP-2 device
  EXPECT_EQ(Resolve(u"1394_4"), std::make_pair(7, std::u16string()));
  EXPECT_EQ(Resolve(u"1394_5"), std::make_pair(1, std::u16string(u"10.1.2.3")));
  EXPECT_EQ(Resolve(u"1394_x").first, 0);
}

TEST_F(PortAddress, WsdAndIppPortsAskThePortInformationComponent) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  qv::testing::RegisterFakeComponents();
  FakeDevice::Get().Reset();
  machine_->AddPrinter({.name = u"Laser", .port = u"http://10.0.0.5/.ipp/q", .driver = u"QV Driver"});
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Laser", &printer, nullptr));
  EXPECT_EQ(Resolve(u"http://10.0.0.5/.ipp/q", printer), std::make_pair(1, std::u16string(u"10.20.30.40")));
  FakeDevice::Get().portSupported = 0;
  EXPECT_EQ(Resolve(u"WSD-1", printer).first, 0);
  ClosePrinter(printer);
  CoUninitialize();
}

TEST_F(PortAddress, ClusterPortsOnlyOnAClusterNode) {
  EXPECT_EQ(LoadLibraryW(u"Clusapi.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  machine_->SetSetting("cluster_node", "1");
  machine_->SetRegistryString(Hive::LocalMachine, u"Cluster\\Resources\\Spool1", u"Type", u"Print Spooler");
  machine_->SetRegistryString(Hive::LocalMachine, u"Cluster\\Resources\\Spool1", u"NetworkName", u"QVHOST");
  machine_->SetRegistryString(Hive::LocalMachine,
                              u"Cluster\\Resources\\Spool1\\Parameters\\Monitors\\Standard TCP/IP Port\\Ports\\CP1",
                              u"IPAddress", u"");
  machine_->SetRegistryString(Hive::LocalMachine,
                              u"Cluster\\Resources\\Spool1\\Parameters\\Monitors\\Standard TCP/IP Port\\Ports\\CP1",
                              u"HostName", u"clusterprinter");
  machine_->AddPrinter({.name = u"Clustered", .port = u"CP1", .driver = u"QV Driver"});
  machine_->SetPrinterData(u"Clustered", u"", u"ClusterPrinter", 4, qv::machine::EncodeDword(1));
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Clustered", &printer, nullptr));
  EXPECT_TRUE(qv::device::IsClusterPrinter(printer));
  EXPECT_EQ(Resolve(u"CP1", printer), std::make_pair(1, std::u16string(u"clusterprinter")));
  // The resource is found by its server name; a name too short to hold one finds nothing.
  HKEY resource = qv::device::OpenSpoolerClusterResourceKey(u"\\\\qvhost");
  EXPECT_NE(resource, nullptr);
  if (resource) RegCloseKey(resource);
  for (const char16_t* server : {u"\\", u"\\\\", u"\\\\OTHER"}) {
    EXPECT_NO_THROW(EXPECT_EQ(qv::device::OpenSpoolerClusterResourceKey(server), nullptr));
  }
  machine_->SetSetting("cluster_node", "0");
  EXPECT_EQ(Resolve(u"CP1", printer).first, 0);
  ClosePrinter(printer);
}

TEST(ClassifyHostText, FamilyOfTheLiteral) {
  EXPECT_EQ(qv::device::ClassifyHostText(u"10.0.0.1"), 2);
  EXPECT_EQ(qv::device::ClassifyHostText(u"fe80::1"), 23);
  EXPECT_EQ(qv::device::ClassifyHostText(u"printer01"), 0);
  EXPECT_EQ(qv::device::ClassifyHostText(nullptr), 0);
}

}  // namespace
