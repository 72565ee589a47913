// The printer software's COM components as the tests need them: the port-information
// component, and a device object with its request list over a table of object identifiers.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "device/bidi_interfaces.h"
#include "device/port_information.h"
#include "platform/com/com.h"

namespace qv::testing {

// What the fake components answer and what they were asked; one per process, reset per test.
struct FakeDevice {
  struct Value {
    BYTE type = 0;
    std::vector<BYTE> data;
    HRESULT status = S_OK;
  };
  // Port information.
  DWORD portSupported = 1;
  std::u16string portAddress = u"10.20.30.40";
  // The device: answers by object identifier; the console localization is its own value.
  std::map<std::u16string, Value> values;
  DWORD consoleLocalization = 1;
  std::vector<std::size_t> readBatches;   // entries per read of values
  std::vector<DWORD> localizationWrites;  // values written to the console localization
  std::u16string openedPrinter;
  bool closed = false;
  // Failures on request: the device's open answer, and the read (1 = the first) that throws.
  HRESULT openResult = S_OK;
  std::size_t throwingRead = 0;

  static FakeDevice& Get();
  void Reset() { *this = FakeDevice(); }
};

// Registers the three classes in the process's class registry.
void RegisterFakeComponents();

}  // namespace qv::testing
