#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "device/driver_environment.h"
#include "device/print_driver.h"
#include "device/printer_port.h"
#include "device/user_name.h"
#include "platform/kernel/environment.h"
#include "platform/kernel/process.h"
#include "platform/kernel/system_info.h"
#include "platform/spooler/spooler.h"
#include "support/temp_machine.h"

namespace {

using qv::machine::Hive;
using qv::testing::MachineTest;

class DriverEnvironment : public MachineTest {
 protected:
  HANDLE Add(const std::u16string& name, const std::u16string& port) {
    machine_->AddDriver({.name = u"QV Driver", .driverPath = u"qvps.dll", .dependentFiles = {u"QVUI.INI", u"QvUni.DLL", u"b.dll"}});
    machine_->AddPrinter({.name = name, .port = port, .driver = u"QV Driver"});
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.c_str(), &printer, nullptr));
    return printer;
  }
  void TearDown() override { qv::kernel::SetProcessImagePath(u""); }
};

TEST_F(DriverEnvironment, LocalDriverFolderKeyAndDependentFiles) {
  HANDLE printer = Add(u"Laser", u"IP_10.0.0.9");
  qv::device::PrintDriver driver(printer);
  std::u16string text;
  ASSERT_TRUE(driver.GetDriverDirectory(text));
  EXPECT_EQ(text, u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\");
  ASSERT_TRUE(driver.GetDriverKey(text));
  EXPECT_EQ(text, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\QV Driver");
  ASSERT_TRUE(driver.FindDependentFile(u".dll", text));
  EXPECT_EQ(text, u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QvUni.DLL");
  EXPECT_FALSE(driver.FindDependentFile(u"nothing", text));
  const std::u16string noBackslash = u"qvps.dll";
  EXPECT_FALSE(driver.ComputeDriverDirectory(text, &noBackslash));
  EXPECT_FALSE(driver.ComputeDriverKey(text, &noBackslash));
  // Without a driver record there is no driver name, so no key of a driver.
  HANDLE none = nullptr;
  qv::device::PrintDriver nameless(none);
  const std::u16string path = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qvps.dll";
  text = u"unchanged";
  EXPECT_FALSE(nameless.ComputeDriverKey(text, &path));
  EXPECT_FALSE(nameless.GetDriverKey(text));
  EXPECT_EQ(text, u"unchanged");
  ClosePrinter(printer);
}

TEST_F(DriverEnvironment, ADriverInAClusteredSpoolersFolderHasTheClusterKey) {
  HANDLE printer = Add(u"Laser", u"IP_10.0.0.9");
  machine_->CreateRegistryKey(Hive::LocalMachine, u"Cluster");
  qv::device::PrintDriver driver(printer);
  const std::u16string path = u"C:\\ClusterStorage\\spool\\drivers\\Spool1\\drivers\\x64\\3\\qvps.dll";
  std::u16string key;
  ASSERT_TRUE(driver.ComputeDriverKey(key, &path));
  EXPECT_EQ(key, u"Cluster\\Resources\\Spool1\\Parameters\\Environments\\Windows x64\\Drivers\\Version-3\\QV Driver");
  ClosePrinter(printer);
}

TEST_F(DriverEnvironment, PresetKeyOfASessionPortIsVolatileAndOnlyOpenedInTheSpooler) {
  HANDLE printer = Add(u"Session Laser", u"TS005");
  machine_->SetPrinterData(u"Session Laser", u"QVPresetRoot", u"QVRestrictedUserGuid", 1,
                           qv::machine::EncodeString(u"{preset-1}"));
  DWORD disposition = 0;
  // In the spooler the key is only opened.
  qv::kernel::SetProcessImagePath(u"C:\\Windows\\System32\\spoolsv.exe");
  EXPECT_TRUE(qv::device::IsSpoolerProcess());
  EXPECT_EQ(qv::device::OpenPresetUserKey(printer, true, &disposition), nullptr);
  EXPECT_EQ(disposition, 0u);
  qv::kernel::SetProcessImagePath(u"C:\\Program Files\\Office\\WINWORD.EXE");
  HKEY key = qv::device::OpenPresetUserKey(printer, true, &disposition);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(key);
  EXPECT_TRUE(qv::device::IsClientSidePort(printer));
  machine_->Restart();
  EXPECT_TRUE(machine_->RegistryKeyExists(Hive::CurrentUser, u"Software\\Quenvalle"));
  EXPECT_FALSE(machine_->RegistryKeyExists(Hive::CurrentUser, u"Software\\Quenvalle\\{preset-1}"));
  ClosePrinter(printer);
}

// An empty NWUSERNAME names nobody: the account name stays, and nothing is remembered.
TEST_F(DriverEnvironment, AnEmptyNetworkUserNameCountsAsAbsent) {
  WCHAR account[257] = {};
  DWORD size = 257;
  ASSERT_TRUE(GetUserNameW(account, &size));
  ASSERT_NE(account[0], 0);
  struct Case {
    const char16_t* variable;
    std::u16string name;
    std::u16string remembered;
  };
  for (const Case& c : {Case{u"", account, u""}, Case{u"novell.bob", u"novell.bob", u"novell.bob"}}) {
    SetEnvironmentVariableW(u"NWUSERNAME", c.variable);
    std::u16string name, remembered;
    EXPECT_EQ(qv::device::ReadUserName(name, true), 1);
    EXPECT_EQ(name, c.name);
    qv::device::ReadStoredNetworkUserName(remembered);
    EXPECT_EQ(remembered, c.remembered);
  }
  SetEnvironmentVariableW(u"NWUSERNAME", nullptr);
}

TEST_F(DriverEnvironment, DeletingAMissingValueAsksNoDelete) {
  HANDLE printer = Add(u"Laser", u"IP_10.0.0.9");
  EXPECT_EQ(qv::device::DeletePrinterDataValue(printer, u"Missing"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(qv::device::DeletePrinterDataValue(printer, nullptr), static_cast<DWORD>(ERROR_INVALID_DATA));
  machine_->SetPrinterData(u"Laser", u"", u"Big", 3, std::vector<BYTE>(100, 7));
  EXPECT_EQ(qv::device::DeletePrinterDataValue(printer, u"Big"), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(machine_->PrinterData(u"Laser", u"", u"Big"));
  machine_->SetPrinterData(u"Laser", u"", u"HalcyonPrinter", 4, qv::machine::EncodeDword(1));
  EXPECT_TRUE(qv::device::IsHalcyonPrinter(printer));
  ClosePrinter(printer);
}

TEST_F(DriverEnvironment, SessionPortClientMachineAndMonitorSettings) {
  machine_->AddPort({.name = u"TS007", .monitor = u"TS Monitor", .description = u"CLIENTPC:  PRN"});
  machine_->AddPort({.name = u"IP_10.0.0.9"});
  machine_->SetRegistryString(Hive::LocalMachine,
                              u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_10.0.0.9",
                              u"HostName", u"10.0.0.9");
  machine_->SetRegistryDword(Hive::LocalMachine,
                             u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_10.0.0.9",
                             u"PortNumber", 9102);
  HANDLE session = Add(u"Session Laser", u"TS007");
  qv::device::PrinterPort port(session);
  ASSERT_TRUE(port.ParsePortName(false));
  ASSERT_TRUE(port.LookupPortInfo());
  std::u16string client;
  ASSERT_TRUE(port.GetSessionClientMachine(client));
  EXPECT_EQ(client, u"\\\\CLIENTPC");

  HANDLE network = Add(u"Laser", u"IP_10.0.0.9");
  qv::device::PrinterPort tcp(network);
  EXPECT_TRUE(tcp.ResolveNetworkPort());
  EXPECT_EQ(tcp.Address(), u"10.0.0.9");
  EXPECT_EQ(tcp.Type(), qv::device::kPortIpAddress);
  EXPECT_TRUE(tcp.IsExtendedRawPort());
  ClosePrinter(session);
  ClosePrinter(network);
}

TEST_F(DriverEnvironment, RemotePortThroughTheSystemObjectLibrary) {
  std::ifstream in(QV_FIXTURE_QVSYSOBJ, std::ios::binary);
  machine_->WriteFile(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVSysObj.dll",
                      std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  HANDLE printer = Add(u"Remote Laser", u"TS009");
  qv::device::PrinterPort port(printer);
  ASSERT_TRUE(port.ResolveRemotePort(u"\\\\PRINTSRV", u"Remote Laser"));
  EXPECT_EQ(port.PortName(), u"IP_10.9.8.7");
  EXPECT_EQ(port.Address(), u"10.9.8.7");
  EXPECT_EQ(port.MonitorName(), u"Standard TCP/IP Port");
  EXPECT_EQ(port.Type(), qv::device::kPortIpAddress);
  ClosePrinter(printer);
}

}  // namespace
