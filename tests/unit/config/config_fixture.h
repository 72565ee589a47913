// A machine with one printer whose driver lists the config fixtures: the driver's INI file, the
// resource component and the serial reader, installed in the driver folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fixture_modules.h"
#include "platform/spooler/spooler.h"
#include "support/temp_machine.h"

namespace qv::testing {

inline constexpr const char16_t* kPrinter = u"QV Printer 4500";

class ConfigTest : public MachineTest {
 protected:
  void SetUp() override {
    machine_->WriteTextFile(std::u16string(kDriverDir) + u"qvdriver.ini", FixtureText("driver.ini"));
    InstallModule(*machine_, QV_RESOURCE_MODULE, std::u16string(kDriverDir) + u"QVCST130.DLL");
    InstallModule(*machine_, QV_SERIAL_MODULE, std::u16string(kDriverDir) + u"QVSERIAL.DLL");
    AddPrinter(kPrinter, {u"QVPS5.DLL", u"qvdriver.ini", u"QVCST130.DLL", u"QVSERIAL.DLL"});
    ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, nullptr));
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
  }
  void AddPrinter(std::u16string_view name, std::vector<std::u16string> dependentFiles) {
    std::u16string driver = std::u16string(name) + u" Driver";
    machine_->AddDriver({.name = driver, .driverPath = u"PSCRIPT5.DLL", .dependentFiles = std::move(dependentFiles)});
    machine_->AddPrinter({.name = std::u16string(name), .port = u"IP_10.0.0.5", .driver = driver});
  }
  HANDLE Open(std::u16string_view name) {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(std::u16string(name).c_str(), &h, nullptr));
    opened_.push_back(h);
    return h;
  }
  ~ConfigTest() override {
    for (HANDLE h : opened_) ClosePrinter(h);
  }

  HANDLE printer_ = nullptr;
  std::vector<HANDLE> opened_;
};

}  // namespace qv::testing
