// What the plug-in writes into the job, through the module's Command on the sample printer,
// beside BM_DevModeRoundTrip (one Compress + Expand of the private device mode) in one run:
// - BM_JobHeader: BEGINSTREAM with accounting, job storage and the driver's comment lines;
//   goal at most 3 times the round trip;
// - BM_WatermarkPage: BEGINPAGESETUP, ENDPAGESETUP and SHOWPAGE of one watermarked page; goal at
//   most 0.25 times the round trip, so a thousand-page job does not spend its time here.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/ddk/oem_interfaces.h"
#include "plugin_bench_machine.h"
#include "realistic_devmode.h"
#include "support/fake_core_driver.h"
#include "support/test_core_driver.h"

namespace {

constexpr DWORD kSampleJob = 12;

// One enabled device of the sample printer, the plug-in object and its core driver.
struct EnabledDevice {
  EnabledDevice() : module(QV_PLUGIN_MODULE) {
    if (!module.Loaded()) return;
    core = std::make_unique<qv::testing::TestCoreDriver>(module);
    core->services.features = qv::bench::kOfficeFeatures;
    core->services.ttDownloadFormat = 1;
    device.publicDM = qv::bench::RealisticPublicDevMode();
    std::vector<BYTE> record = qv::bench::RealisticRecord();
    device.SetPrivate(*reinterpret_cast<const OEMDevMode*>(record.data()));
    if (!device.OpenPrinter(machine.printer) || core->EnableDevice(device) != S_OK) return;
    pdev = qv::testing::TestCoreDriver::Record(device);
    pdev->dwJobId = kSampleJob;
  }
  ~EnabledDevice() {
    if (pdev != nullptr) core->DisableDevice(device);
    core.reset();
  }
  void Command(DWORD index) {
    DWORD result = 0;
    core->plugin->Command(&device.devobj, index, nullptr, 0, &result);
  }

  qv::bench::BenchMachine machine;
  qv::testing::PluginModule module;
  std::unique_ptr<qv::testing::TestCoreDriver> core;
  qv::testing::FakeDevice device;
  OEMPDev* pdev = nullptr;
};

void BM_JobHeader(benchmark::State& state) {
  EnabledDevice d;
  if (d.pdev == nullptr) {
    state.SkipWithError("the device cannot be enabled");
    return;
  }
  OEMDevMode& dm = *d.pdev->pDM;
  d.pdev->iJobAccountingMode = 1;
  dm.jobRetentionInstalled = 1;
  dm.jobStorageMode = 2;
  dm.usePin = 1;
  dm.pin = 4711;
  size_t bytes = 0;
  for (auto _ : state) {
    d.core->services.spooled.clear();
    d.device.usage.clear();
    d.Command(PSINJECT_BEGINSTREAM);
    bytes = d.core->services.spooled.size() + d.device.usage.size();
  }
  state.counters["header_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_JobHeader);

void BM_WatermarkPage(benchmark::State& state) {
  EnabledDevice d;
  if (d.pdev == nullptr) {
    state.SkipWithError("the device cannot be enabled");
    return;
  }
  OEMDevMode& dm = *d.pdev->pDM;
  dm.wmEnabled = 1;
  d.pdev->iSpoolDatatype = 1;
  size_t bytes = 0;
  for (auto _ : state) {
    d.core->services.spooled.clear();
    // The page record that escape 3883 leaves before each page.
    d.pdev->sPageKind = 1;
    d.pdev->dwPageNumber = 1;
    d.pdev->dwDocPageCount = 1000;
    d.pdev->lPageWidth = 4960;
    d.pdev->lPageHeight = 7016;
    d.Command(PSINJECT_BEGINPAGESETUP);
    d.Command(PSINJECT_ENDPAGESETUP);
    d.Command(PSINJECT_SHOWPAGE);
    bytes = d.core->services.spooled.size();
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WatermarkPage);

}  // namespace

BENCHMARK_MAIN();
