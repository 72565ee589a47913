#include "frame_fixture.h"

namespace qv::testing {

namespace {
std::u16string SamplePrinter(TempMachine& machine) { return InstallSamplePrinter(*machine); }
}  // namespace

FrameTest::FrameTest() : printer_(SamplePrinter(machine_)), module_(QV_PLUGIN_MODULE), core_(module_) {
  device_.OpenPrinter(printer_);
  other_.OpenPrinter(printer_);
}

FrameTest::~FrameTest() {
  // Records go back before the module does.
  core_.DisableDevice(device_);
  core_.DisableDevice(other_);
}

void FrameTest::Enable(FakeDevice& device) {
  ASSERT_TRUE(module_.Loaded());
  ASSERT_EQ(core_.EnableDevice(device), S_OK);
}

}  // namespace qv::testing
