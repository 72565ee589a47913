#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "device/bidi_settings_helper.h"
#include "device/device_config.h"
#include "fake_components.h"
#include "platform/kernel/environment.h"
#include "platform/spooler/spooler.h"
#include "support/temp_machine.h"

namespace {

using qv::device::CTarvelBidiSettingsHelper;
using qv::testing::FakeDevice;
using qv::testing::MachineTest;

constexpr char16_t kDriverFolder[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";

std::vector<BYTE> FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::u16string Oid(std::initializer_list<int> parts) {
  std::string text;
  for (int p : parts) text += (text.empty() ? "" : ".") + std::to_string(p);
  return std::u16string(text.begin(), text.end());
}

std::u16string Variable(const char16_t* name) {
  WCHAR value[64] = {};
  GetEnvironmentVariableW(name, value, 64);
  return value;
}

class BidiQuery : public MachineTest {
 protected:
  void SetUp() override {
    FakeDevice::Get().Reset();
    qv::testing::RegisterFakeComponents();
    machine_->WriteFile(std::u16string(kDriverFolder) + u"qvbmini.dll", FileBytes(QV_FIXTURE_QVBMINI));
    const int e = qv::device::kEnterpriseNumber;
    FakeDevice::Get().values[Oid({1, 3, 6, 1, 4, 1, e, 2, 3, 9, 4, 2, 1, 1, 3, 3, 0})] = {5, {1, 0x15, 'S', 'N', '4', '2'}};
    FakeDevice::Get().values[Oid({1, 3, 6, 1, 4, 1, e, 2, 3, 9, 1, 1, 7, 0})] = {5, {'M', 'F', 'G', ':', 'Q', 'V', ';'}};
  }

  HANDLE AddPrinter(std::vector<std::u16string> dependentFiles) {
    machine_->AddDriver({.name = u"QV Driver", .driverPath = u"qvps.dll", .dependentFiles = dependentFiles});
    machine_->AddPrinter({.name = u"Laser", .port = u"IP_10.0.0.9", .driver = u"QV Driver"});
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(u"Laser", &printer, nullptr));
    return printer;
  }

  const std::vector<std::u16string> kComponents = {u"QVUNI.dll",  u"qvbproPS.dll", u"qvbpro.dll", u"qvbmiapi.dll",
                                                   u"Qvboidps.dll", u"Qvboid.exe", u"qvbmini.dll"};
};

TEST_F(BidiQuery, SerialNumberWithTheLocalizationChangedAndRestored) {
  FakeDevice::Get().consoleLocalization = 3;
  HANDLE printer = AddPrinter(kComponents);
  EXPECT_EQ(qv::device::QueryDeviceSerialNumber(printer), u"SN42");
  const auto& device = FakeDevice::Get();
  EXPECT_EQ(device.openedPrinter, u"Laser");
  EXPECT_TRUE(device.closed);
  EXPECT_EQ(device.localizationWrites, (std::vector<DWORD>{1, 3}));
  // The localization first, then the six table keys in one batch.
  EXPECT_EQ(device.readBatches, (std::vector<std::size_t>{1, 6}));
  auto stored = machine_->PrinterData(u"Laser", u"", u"QVSTSSTR");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data, (std::vector<BYTE>{'M', 'F', 'G', ':', 'Q', 'V', ';', 0}));
  // The mini installer was started and, with the helper gone, stopped.
  EXPECT_EQ(Variable(u"QVBMINI_STATE"), u"stopped");
  ClosePrinter(printer);
}

TEST_F(BidiQuery, ARefusedStatusWriteIsRetriedThroughAFullAccessHandle) {
  machine_->SetSetting(qv::machine::setting::kStandardUser, "1");
  HANDLE printer = AddPrinter(kComponents);  // opened for use only
  EXPECT_EQ(qv::device::QueryDeviceSerialNumber(printer), u"SN42");
  auto stored = machine_->PrinterData(u"Laser", u"", u"QVSTSSTR");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data, (std::vector<BYTE>{'M', 'F', 'G', ':', 'Q', 'V', ';', 0}));
  ClosePrinter(printer);
}

TEST_F(BidiQuery, ALocalizationOfOneIsNotWritten) {
  HANDLE printer = AddPrinter(kComponents);
  EXPECT_EQ(qv::device::QueryDeviceSerialNumber(printer), u"SN42");
  EXPECT_TRUE(FakeDevice::Get().localizationWrites.empty());
  ClosePrinter(printer);
}

TEST_F(BidiQuery, TwentyOneKeysGoInTwoBatches) {
  HANDLE printer = AddPrinter(kComponents);
  CTarvelBidiSettingsHelper helper;
  helper.SetEnabled(true);
  helper.SetDriverDirectory(CTarvelString(kDriverFolder));
  ASSERT_TRUE(helper.Initialize(printer));
  // Once initialised, the table's keys have their identifiers.
  EXPECT_EQ(helper.GetObjectIdText(CTarvelString("prtConsoleLocalization")), u"1.3.6.1.2.1.43.5.1.1.10.1");
  for (int i = 0; i < 15; ++i) helper.AddKey(CTarvelString(("EXTRA" + std::to_string(i)).c_str()));
  ASSERT_TRUE(helper.Refresh());
  EXPECT_EQ(FakeDevice::Get().readBatches, (std::vector<std::size_t>{1, 20, 1}));
  // The list runs in reverse key order; unknown keys have no identifier and no value.
  const auto* first = helper.GetRequestList();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->key.WideText(), u"EXTRA14");
  EXPECT_FALSE(first->objectIdText);
  EXPECT_EQ(first->valueType, qv::device::kValueNone);
  ClosePrinter(printer);
}

TEST_F(BidiQuery, NoQueryWithoutTheMiniInstallerOrTheComponents) {
  auto withoutMini = kComponents;
  withoutMini.pop_back();
  HANDLE printer = AddPrinter(withoutMini);
  EXPECT_EQ(qv::device::QueryDeviceSerialNumber(printer), u"");
  EXPECT_TRUE(FakeDevice::Get().readBatches.empty());
  ClosePrinter(printer);

  machine_->SetSetting("qvbmini_answer", "5");  // the mini installer refuses to start
  printer = AddPrinter(kComponents);
  EXPECT_EQ(qv::device::QueryDeviceSerialNumber(printer), u"");
  EXPECT_TRUE(FakeDevice::Get().readBatches.empty());
  ClosePrinter(printer);
}

// Every way the query can fail answers false, keeps nothing, lets no exception out and leaves
// the thread's COM use as it found it.
TEST_F(BidiQuery, RefreshFailuresAnswerFalse) {
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    std::vector<std::size_t> readBatches;
    std::vector<DWORD> localizationWrites;
    bool closed;
  };
  const Case cases[] = {
      {"not enabled", [] {}, {}, {}, false},
      {"no port-information component",
       [] { qv::com::RevokeClassFactory(qv::device::CLSID_QVPortInformation); }, {}, {}, false},
      {"no device component", [] { qv::com::RevokeClassFactory(qv::device::CLSID_QVBidiDevice); }, {}, {}, false},
      {"the device does not open", [] { FakeDevice::Get().openResult = E_FAIL; }, {}, {}, false},
      {"no request list", [] { qv::com::RevokeClassFactory(qv::device::CLSID_QVBidiRequestList); }, {}, {}, true},
      // Between the change of the localization and its restore: the device stays at 1.
      {"the device throws while the keys are read", [] { FakeDevice::Get().throwingRead = 2; }, {1, 6}, {1}, false},
  };
  HANDLE printer = AddPrinter(kComponents);
  for (const Case& c : cases) {
    FakeDevice::Get().Reset();
    FakeDevice::Get().consoleLocalization = 3;
    qv::testing::RegisterFakeComponents();
    c.breakIt();
    {
      CTarvelBidiSettingsHelper helper;
      helper.SetEnabled(true);
      helper.SetDriverDirectory(CTarvelString(kDriverFolder));
      ASSERT_TRUE(helper.Initialize(printer)) << c.name;
      if (std::string_view(c.name) == "not enabled") helper.SetEnabled(false);
      bool answer = true;
      EXPECT_NO_THROW(answer = helper.Refresh()) << c.name;
      EXPECT_FALSE(answer) << c.name;
      EXPECT_FALSE(helper.IsQueried()) << c.name;
    }
    const auto& device = FakeDevice::Get();
    EXPECT_EQ(device.readBatches, c.readBatches) << c.name;
    EXPECT_EQ(device.localizationWrites, c.localizationWrites) << c.name;
    EXPECT_EQ(device.closed, c.closed) << c.name;
    EXPECT_FALSE(machine_->PrinterData(u"Laser", u"", u"QVSTSSTR")) << c.name;
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << c.name;
    CoUninitialize();
  }
  qv::testing::RegisterFakeComponents();
  ClosePrinter(printer);
}

TEST_F(BidiQuery, ComponentFilesNeedOneOfEachPair) {
  struct Case {
    std::vector<std::u16string> files;
    bool installed;
  };
  const Case cases[] = {
      {{u"qvbproPS.dll", u"qvbmiapi.dll", u"Qvboidps.dll", u"QVBPRO.DLL", u"Qvboid.exe"}, true},
      {{u"qvbproPS.dll", u"Qvboidps.dll", u"qvbpro.dll", u"Qvboid.exe"}, false},
      {{u"qvbproPS.dll", u"qvbmiapi.dll", u"Qvboidps.dll", u"qvbpro.dll"}, false},
      {{u"qvbproPS.dll", u"qvbmiapi.dll", u"Qvboidps.dll", u"Qvboid.dll", u"qvbpro.exe"}, true},
  };
  for (const auto& c : cases) {
    HANDLE printer = AddPrinter(c.files);
    CTarvelBidiSettingsHelper helper;
    helper.SetPrinter(printer);
    EXPECT_EQ(helper.AreBidiComponentsInstalled(), c.installed);
    ClosePrinter(printer);
  }
}

}  // namespace
