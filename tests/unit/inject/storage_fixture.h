// A machine with one printer whose driver lists the manual-duplex dialog component and the
// resource components, a device on it played by the fake core driver, and the printer's own
// key (the user's preset key) where the job counter and the dialog flag live.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "device/environment.h"
#include "devmode/oem_devmode.h"
#include "device_state/oem_pdev.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "support/fake_core_driver.h"
#include "support/temp_machine.h"

namespace qv::testing {

inline constexpr const char16_t* kStoragePrinter = u"QV Storage 6500";
inline constexpr std::u16string_view kStorageDriverDir = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
inline constexpr const char16_t* kPrinterKeyPath = u"Software\\Quenvalle\\{5A1E}";

class StorageTest : public MachineTest {
 protected:
  void SetUp() override {
    qv::device::Environment::Instance().Reset();
    std::ifstream in(QV_DIALOG_MODULE, std::ios::binary);
    ASSERT_TRUE(in) << QV_DIALOG_MODULE;
    const std::vector<BYTE> module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    machine_->WriteFile(Driver(u"QVCEV130.DLL"), module);
    machine_->AddDriver({.name = u"QV Storage Driver",
                         .driverPath = u"PSCRIPT5.DLL",
                         .dependentFiles = {u"QVPS5.DLL", u"qvdriver.ini", u"QVCEV130.DLL", u"QVCST130.DLL",
                                            u"QVCUR130.DLL"}});
    machine_->AddPrinter({.name = kStoragePrinter, .port = u"IP_10.0.0.9", .driver = u"QV Storage Driver"});
    machine_->SetPrinterData(kStoragePrinter, u"QVPresetRoot", u"QVRestrictedUserGuid", REG_SZ,
                             qv::machine::EncodeString(u"{5A1E}"));
    ASSERT_TRUE(device_.OpenPrinter(kStoragePrinter));
    pdev_ = std::make_unique<OEMPDev>();
    std::memset(pdev_.get(), 0, sizeof(OEMPDev));
    dm_ = std::make_unique<OEMDevMode>();
    std::memset(dm_.get(), 0, sizeof(OEMDevMode));
    pdev_->pOEMHelp = &driver_;
    pdev_->pDM = dm_.get();
    pdev_->iPJLEncoding = 1;  // UTF8
    device_.devobj.pdevOEM = pdev_.get();
  }
  void TearDown() override { qv::device::Environment::Instance().Reset(); }

  static std::u16string Driver(std::u16string_view name) { return std::u16string(kStorageDriverDir) + std::u16string(name); }
  HANDLE Printer() { return device_.devobj.hPrinter; }

  void SetKeyValue(std::u16string_view name, DWORD type, std::vector<BYTE> data) {
    machine_->SetRegistryValue(qv::machine::Hive::CurrentUser, kPrinterKeyPath, name, type, data);
  }
  std::optional<std::vector<BYTE>> KeyValue(std::u16string_view name) {
    auto value = machine_->RegistryValueOf(qv::machine::Hive::CurrentUser, kPrinterKeyPath, name);
    if (!value) return std::nullopt;
    return value->data;
  }
  void SetCounter(std::string_view text) {
    std::vector<BYTE> bytes(text.begin(), text.end());
    bytes.resize(5, 0);
    SetKeyValue(u"iJobCount", REG_SZ, bytes);
  }
  static std::vector<BYTE> CounterBytes(std::string_view digits) {
    std::vector<BYTE> bytes(digits.begin(), digits.end());
    bytes.resize(5, 0);
    return bytes;
  }
  void SetPrinterNumber(std::u16string_view name, DWORD value) {
    machine_->SetPrinterData(kStoragePrinter, u"", name, REG_DWORD, qv::machine::EncodeDword(value));
  }

  FakeDriverPS driver_;
  FakeDevice device_;
  std::unique_ptr<OEMPDev> pdev_;
  std::unique_ptr<OEMDevMode> dm_;
};

}  // namespace qv::testing
