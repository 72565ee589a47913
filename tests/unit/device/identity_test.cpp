#include <gtest/gtest.h>

#include <string>

#include "device/bidi_cache.h"
#include "device/environment.h"
#include "device/printer_identity.h"
#include "device/user_name.h"
#include "fake_components.h"
#include "platform/com/com.h"
#include "platform/kernel/environment.h"
#include "platform/kernel/profile.h"
#include "platform/spooler/spooler.h"
#include "support/temp_machine.h"

namespace {

using qv::machine::Hive;
using qv::machine::EncodeString;
using qv::testing::MachineTest;

class Identity : public MachineTest {
 protected:
  HANDLE Add(const std::u16string& name, const std::u16string& port, const std::u16string& server = u"") {
    machine_->AddPrinter({.name = name, .server = server, .port = port, .driver = u"QV Driver"});
    HANDLE printer = nullptr;
    const std::u16string open = server.empty() ? name : u"\\\\" + server + u"\\" + name;
    EXPECT_TRUE(OpenPrinterW(open.c_str(), &printer, nullptr));
    return printer;
  }
  static std::u16string Text(const qv::device::Block& block) {
    return block ? std::u16string(reinterpret_cast<const char16_t*>(block.data.get())) : u"<none>";
  }
};

TEST_F(Identity, ModelNameByPortOrResolvedAddressElseTheBidiCache) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  qv::testing::RegisterFakeComponents();
  qv::testing::FakeDevice::Get().Reset();
  HANDLE printer = Add(u"Laser", u"http://10.0.0.5/.ipp/q");
  machine_->SetPrinterData(u"Laser", u"", u"10.20.30.40", 1, EncodeString(u"QV K5 Series"));
  EXPECT_EQ(Text(qv::device::GetModelName(printer)), u"QV K5 Series");
  machine_->SetPrinterData(u"Laser", u"PrinterDriverData\\BidiCache", u"MODEL_NAME", 1, EncodeString(u"QV Cached"));
  qv::testing::FakeDevice::Get().portSupported = 0;
  EXPECT_EQ(Text(qv::device::GetModelName(printer)), u"QV Cached");
  ClosePrinter(printer);
  CoUninitialize();
}

TEST_F(Identity, AConnectionReportsThePortOfItsServersPrinter) {
  HANDLE printer = Add(u"Shared", u"IP_10.0.0.7", u"PRINTSRV");
  EXPECT_EQ(qv::device::GetPortName(printer), u"IP_10.0.0.7");
  EXPECT_EQ(qv::device::GetServerName(printer), u"\\\\PRINTSRV");
  EXPECT_FALSE(qv::device::HasNoServerName(printer));
  EXPECT_EQ(qv::device::IsRemoteConnection(printer), 1);
  ClosePrinter(printer);
}

TEST_F(Identity, EwsAddressFlag) {
  HANDLE local = Add(u"Laser", u"IP_10.0.0.9");
  struct Case {
    const char16_t* value;
    int usable;
  };
  for (const Case& c : {Case{u"10.0.0.9,0", 1}, Case{u"10.0.0.9,2", 0}, Case{u"10.0.0.9", 0}, Case{u"10.0.0.9,1", 1},
                        Case{u"10.0.0.9,", 0}}) {
    machine_->SetPrinterData(u"Laser", u"", u"QVEWSIPAddress", 1, EncodeString(c.value));
    EXPECT_EQ(qv::device::IsEwsAddressUsable(local), c.usable);
  }
  // Flag 1 on a local printer of a system before Windows XP is not usable.
  machine_->SetOsVersion({.major = 5, .minor = 0});
  EXPECT_EQ(qv::device::IsEwsAddressUsable(local), 0);
  ClosePrinter(local);
}

TEST(HashModelName, DefaultModelsAsTheyAreOthersHashed) {
  std::u16string model = u"My Default Model";
  EXPECT_EQ(qv::device::HashModelName(model), u"MY DEFAULT MODEL");
  EXPECT_EQ(model, u"MY DEFAULT MODEL");
  std::u16string a = u"qv k5", b = u"QV K5", c = u"QV K6";
  auto ha = qv::device::HashModelName(a), hb = qv::device::HashModelName(b), hc = qv::device::HashModelName(c);
  ASSERT_TRUE(ha && hb && hc);
  EXPECT_EQ(*ha, *hb);
  EXPECT_NE(*ha, *hc);
  ASSERT_EQ(ha->size(), 32u);
  for (char16_t ch : *ha) EXPECT_TRUE((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f'));
}

TEST_F(Identity, BidiCacheSourcesInOrder) {
  HANDLE printer = Add(u"Laser", u"IP_10.0.0.9");
  machine_->SetPrinterData(u"Laser", u"QVPresetRoot", u"QVRestrictedUserGuid", 1, EncodeString(u"{p}"));
  machine_->SetRegistryString(Hive::CurrentUser, u"Software\\Quenvalle\\{p}\\QVBIDIInfo", u"MODEL_NAME", u"User");
  machine_->SetRegistryString(Hive::Users, u".DEFAULT\\Software\\Quenvalle\\{p}\\QVBIDIInfo", u"TRAY", u"Default");
  qv::device::BidiCache cache(printer);
  qv::device::Block block;
  DWORD type = 0;
  ASSERT_EQ(cache.GetCachedValue(u"MODEL_NAME", block, &type), 1);
  EXPECT_EQ(Text(block), u"User");
  // A text of 10 bytes comes in a block of 12 that ends with a terminator.
  machine_->SetPrinterData(u"Laser", u"PrinterDriverData\\BidiCache", u"MODEL_NAME", 1,
                           std::vector<BYTE>{'C', 0, 'a', 0, 'c', 0, 'h', 0, 'e', 0});
  ASSERT_EQ(cache.GetCachedValue(u"MODEL_NAME", block, &type), 1);
  EXPECT_EQ(block.size, 12u);
  EXPECT_EQ(Text(block), u"Cache");
  ASSERT_EQ(cache.GetCachedValue(u"TRAY", block, &type), 1);
  EXPECT_EQ(Text(block), u"Default");
  EXPECT_EQ(cache.GetCachedValue(u"NOTHING", block, &type), 0);
  ClosePrinter(printer);
}

TEST_F(Identity, NetworkUserNameIsRememberedAndForgotten) {
  std::u16string name;
  ASSERT_TRUE(SetEnvironmentVariableW(u"NWUSERNAME", u"netuser"));
  EXPECT_EQ(qv::device::ReadUserName(name, true), 1);
  EXPECT_EQ(name, u"netuser");
  EXPECT_EQ(qv::device::ReadStoredNetworkUserName(name), 1);
  EXPECT_EQ(name, u"netuser");
  ASSERT_TRUE(SetEnvironmentVariableW(u"NWUSERNAME", nullptr));
  EXPECT_EQ(qv::device::ReadUserName(name, true), 1);
  EXPECT_EQ(name, u"alice");
  EXPECT_EQ(qv::device::ReadStoredNetworkUserName(name), 0);
}

TEST_F(Identity, IcaSessionsAndTheSpoolerByItsFlags) {
  for (auto [session, ica] : {std::pair{u"ICA-tcp#3", true}, {u"RDP-Tcp#2", false}, {u"Console", false}}) {
    SetEnvironmentVariableW(u"SESSIONNAME", session);
    EXPECT_EQ(qv::device::IsIcaSession(), ica);
  }
  struct Flags : qv::device::AppFlagsHolder {
    explicit Flags(std::u16string n) : name(std::move(n)) {}
    std::u16string ProcessName() const override { return name; }
    std::u16string name;
  };
  auto& environment = qv::device::Environment::Instance();
  for (auto [process, spooler] : {std::pair{u"SPOOLSV.EXE", 0}, {u"spoolsv.exe", 1}}) {
    environment.Reset();
    environment.SetAppFlagsFactory([p = std::u16string(process)] { return std::make_unique<Flags>(p); });
    EXPECT_EQ(environment.IsSpoolerByAppFlags(), spooler);
  }
  environment.Reset();
  EXPECT_EQ(environment.GetWindowsKind(), qv::device::kWindowsOtherMajor);
  EXPECT_EQ(environment.GetUserDomain(), u"QVHOST");
  environment.SetAppFlagsFactory(nullptr);
  environment.Reset();
}

}  // namespace
