#include "frame_fixture.h"

namespace qv::testing {

namespace {
std::u16string SamplePrinter(TempMachine& machine, const std::function<void(qv::machine::Machine&)>& prepare) {
  std::u16string printer = InstallSamplePrinter(*machine);
  if (prepare) prepare(*machine);
  return printer;
}
}  // namespace

FrameTest::FrameTest() : FrameTest(nullptr) {}

FrameTest::FrameTest(const std::function<void(qv::machine::Machine&)>& prepare)
    : printer_(SamplePrinter(machine_, prepare)), module_(QV_PLUGIN_MODULE), core_(module_) {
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
