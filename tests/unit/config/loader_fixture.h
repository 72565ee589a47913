// A device on the config fixture's printer, played by the fake core driver: the plug-in's
// record hung on it, features answered from the driver's table, printer data set on the machine.
#pragma once

#include <cstring>
#include <memory>
#include <span>

#include "config/settings_loader.h"
#include "config_fixture.h"
#include "platform/registry/registry.h"
#include "support/fake_core_driver.h"

namespace qv::testing {

class LoaderTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    pdev_ = std::make_unique<OEMPDev>();
    std::memset(pdev_.get(), 0, sizeof(OEMPDev));
    pdev_->pOEMHelp = &driver_;
    device_.devobj.pdevOEM = pdev_.get();
    ASSERT_TRUE(device_.OpenPrinter(kPrinter));
    devMode_ = std::make_unique<OEMDevMode>(*device_.Private());
    gdi_.szlPhysSize = {5100, 6600};
    gdi_.ptlPhysOffset = {100, 120};
    gdi_.ulHorzRes = 4900;
    gdi_.ulVertRes = 6300;
    gdi_.ulLogPixelsX = gdi_.ulLogPixelsY = 600;
  }
  void SetNumber(std::u16string_view name, DWORD value) {
    machine_->SetPrinterData(kPrinter, u"", name, REG_DWORD,
                             std::span<const BYTE>(reinterpret_cast<const BYTE*>(&value), sizeof value));
  }
  void SetList(std::u16string_view name, std::initializer_list<DWORD> values) {
    machine_->SetPrinterData(kPrinter, u"", name, REG_BINARY,
                             std::span<const BYTE>(reinterpret_cast<const BYTE*>(values.begin()), values.size() * 4));
  }
  OEMPDev* Load() {
    return qv::config::RunSettingsLoaders(&device_.devobj, &gdi_, &devInfo_, nullptr, devMode_.get());
  }
  DEVOBJ* Device() { return &device_.devobj; }

  FakeDriverPS driver_;
  FakeDevice device_;
  std::unique_ptr<OEMPDev> pdev_;
  std::unique_ptr<OEMDevMode> devMode_;
  GDIINFO gdi_{};
  DEVINFO devInfo_{};
};

}  // namespace qv::testing
