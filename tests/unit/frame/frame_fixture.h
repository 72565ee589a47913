// A fresh machine with the sample printer, the plug-in module loaded from its driver folder, one
// plug-in object driven by the test core driver, and one device with a printer handle.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/fake_core_driver.h"
#include "support/temp_machine.h"
#include "support/test_core_driver.h"

namespace qv::testing {

class FrameTest : public MachineTest {
 protected:
  FrameTest();
  // Runs `prepare` on the machine before the module is loaded: for settings that the module
  // reads once, at its start (the memory tracker's).
  explicit FrameTest(const std::function<void(qv::machine::Machine&)>& prepare);
  ~FrameTest() override;

  // Enables `device` (the fixture's unless given); asserts success.
  void Enable(FakeDevice& device);
  void Enable() { Enable(device_); }
  OEMPDev* Record(FakeDevice& device) { return TestCoreDriver::Record(device); }
  OEMPDev* Record() { return Record(device_); }

  std::u16string printer_;
  PluginModule module_;
  TestCoreDriver core_;
  FakeDevice device_;
  FakeDevice other_;  // a second device of the same printer
};

}  // namespace qv::testing
