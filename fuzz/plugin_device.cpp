// Arbitrary stored private device modes and feature answers through the loaded plug-in module:
// EnablePDEV, GetPDEVAdjustment and DisablePDEV on a device of the sample printer.
//
// Input: byte 0 chooses the device mode's form: bit 0 clear, the next 5096 bytes are the stored
// form as the core driver would hold it; bit 0 set, the next 14000 bytes are the content of a
// record that is packed into a valid stored form first (its header made current), so the
// loader sees arbitrary settings. Short inputs are padded with zeros. The rest is the core
// driver's feature answers, one "Keyword=Option" a line; bits 1 and 2 of byte 0 make the
// TrueType download format 0 or 1.
//
// Checked: whatever arrives, EnablePDEV either succeeds and leaves a stored form that expands to
// one current record, or fails and leaves the core driver's copy exactly as it was when the
// copy was not a valid stored form.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devmode/devmode_zlib.h"
#include "platform/machine/current.h"
#include "platform/machine/machine.h"
#include "support/fake_core_driver.h"
#include "support/test_core_driver.h"

namespace {

// One machine with the sample printer and the module loaded from it, for the whole run.
qv::testing::LoadedSampleMachine& Plugin() {
  static qv::testing::LoadedSampleMachine plugin(QV_PLUGIN_MODULE, "qvfuzz-plugin");
  static const bool colourPolicy = [] {
    plugin.machine->SetPrinterData(plugin.printer, u"PrinterDriverData", u"HalcDisableColor", 4,
                                   qv::machine::EncodeDword(0x10000));
    return true;
  }();
  (void)colourPolicy;
  return plugin;
}

std::vector<std::uint8_t> Take(const std::uint8_t*& data, std::size_t& size, std::size_t count) {
  std::vector<std::uint8_t> bytes(count, 0);
  const std::size_t n = std::min(count, size);
  std::copy(data, data + n, bytes.begin());
  data += n;
  size -= n;
  return bytes;
}

bool ExpandsToOneRecord(const BYTE* stored) {
  DevModeZLIB zlib;
  std::vector<BYTE> copy(stored, stored + kOEMDevModeStoredSize);
  DWORD size = 0;
  return zlib.Expand(copy.data(), nullptr, &size) != nullptr && size == kOEMDevModeSize;
}

}  // namespace

// The module frees, with its own operators (plain malloc/free without a tracking mode), strings
// that the platform library made with the global operator new and returned by value; under
// AddressSanitizer that pairing is reported as a mismatch although both sides use one heap.
// Every other check stays on. (Also in effect for frame_tests, which links this file.)
extern "C" const char* qv_asan_options() { return "alloc_dealloc_mismatch=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::testing::LoadedSampleMachine& plugin = Plugin();
  qv::machine::UseMachine(plugin.machine);
  const std::uint8_t mode = size > 0 ? data[0] : 0;
  if (size > 0) {
    ++data;
    --size;
  }

  qv::testing::FakeDevice device;
  device.OpenPrinter(plugin.printer);
  if (mode & 1) {
    std::vector<std::uint8_t> record = Take(data, size, kOEMDevModeSize);
    const DWORD header[3] = {kOEMDevModeStoredSize, kOEMDevModeSignature, kOEMDevModeVersion};
    std::memcpy(record.data(), header, sizeof header);
    DevModeZLIB zlib;
    const BYTE* stored = zlib.Compress(record.data());
    if (stored == nullptr) return 0;  // does not fit the stored form: nothing to store
    std::memcpy(device.privateDM, stored, kOEMDevModeStoredSize);
  } else {
    const std::vector<std::uint8_t> stored = Take(data, size, kOEMDevModeStoredSize);
    std::memcpy(device.privateDM, stored.data(), stored.size());
  }

  qv::testing::TestCoreDriver core(*plugin.module);
  if (mode & 2) core.services.ttDownloadFormat = (mode >> 2) & 1;
  const std::string answers(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = 0; at < answers.size();) {
    std::size_t end = answers.find('\n', at);
    if (end == std::string::npos) end = answers.size();
    const std::string line = answers.substr(at, end - at);
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos && equals > 0) core.services.features[line.substr(0, equals)] = line.substr(equals + 1);
    at = end + 1;
  }

  DWORD announced = 0;
  std::memcpy(&announced, device.privateDM, sizeof announced);
  const bool validBefore = announced == kOEMDevModeStoredSize && ExpandsToOneRecord(device.privateDM);
  std::vector<BYTE> before(device.privateDM, device.privateDM + kOEMDevModeStoredSize);
  const HRESULT enabled = core.EnableDevice(device);
  if (enabled == S_OK) {
    if (!ExpandsToOneRecord(device.privateDM)) abort();
  } else if (!validBefore && std::memcmp(before.data(), device.privateDM, before.size()) != 0) {
    abort();
  }

  BOOL trueColor = mode >> 7;
  BOOL done = FALSE;
  core.plugin->GetPDEVAdjustment(&device.devobj, PDEV_USE_TRUE_COLOR_TYPE, &trueColor, sizeof trueColor, &done);
  if (enabled == S_OK && !ExpandsToOneRecord(device.privateDM)) abort();
  core.DisableDevice(device);
  return 0;
}
