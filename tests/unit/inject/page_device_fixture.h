// A device as the page-device and N-up writers see it: the fake core driver's services (feature
// options in, spooled bytes out), a fake device with its public device mode, and the plug-in's
// device state with its working private device mode, all value-initialised.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "device_state/oem_pdev.h"
#include "support/fake_core_driver.h"
#include "support/ghostscript.h"

namespace qv::testing {

class PageDeviceTest : public ::testing::Test {
 protected:
  PageDeviceTest() {
    pdev->pOEMHelp = &driver;
    pdev->pDM = &pdev->dmCopy;
    device.devobj.pdevOEM = pdev.get();
  }
  DEVOBJ* obj() { return &device.devobj; }
  // Starts a new case on the same device: no options, nothing spooled, a fresh state.
  void Reset() {
    driver.features.clear();
    driver.spooled.clear();
    driver.spoolWrites = 0;
    device.usage.clear();
    *pdev = OEMPDev{};
    pdev->pOEMHelp = &driver;
    pdev->pDM = &pdev->dmCopy;
  }

  FakeDriverPS driver;
  FakeDevice device;
  std::unique_ptr<OEMPDev> pdev = std::make_unique<OEMPDev>();
  OEMDevMode& dm = pdev->dmCopy;
  DEVMODEW& pub = device.publicDM;
};

// Runs the fragment after the prolog and also fails when it leaves operands on the stack (a
// request whose setpagedevice went missing, a procedure that consumed too little).
inline ::testing::AssertionResult RunsCleanly(std::string_view prolog, std::string_view fragment) {
  return RunsInGhostscript(prolog, std::string(fragment) + "\ncount 0 ne {operands-left-on-the-stack} if");
}

}  // namespace qv::testing
