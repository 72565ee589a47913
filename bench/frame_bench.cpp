// BM_EnablePDEV (the settings loaded through the plug-in module for a device of the sample
// printer, then DisablePDEV) beside BM_DevModeRoundTrip (one Compress + Expand of the same
// record). EnablePDEV must take at most 8 times as long as the round trip: the feature queries
// and printer-data reads it makes have to be few, each asked once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devmode/devmode_zlib.h"
#include "plugin_bench_machine.h"
#include "realistic_devmode.h"
#include "support/fake_core_driver.h"
#include "support/test_core_driver.h"

namespace {

using qv::bench::RealisticPublicDevMode;
using qv::bench::RealisticRecord;

void BM_EnablePDEV(benchmark::State& state) {
  qv::bench::BenchMachine machine;
  qv::testing::PluginModule module(QV_PLUGIN_MODULE);
  if (!module.Loaded()) {
    state.SkipWithError("the module cannot be loaded");
    return;
  }
  auto core = std::make_unique<qv::testing::TestCoreDriver>(module);
  core->services.features = qv::bench::kOfficeFeatures;
  core->services.ttDownloadFormat = 1;
  qv::testing::FakeDevice device;
  device.publicDM = RealisticPublicDevMode();
  std::vector<BYTE> record = RealisticRecord();
  device.SetPrivate(*reinterpret_cast<const OEMDevMode*>(record.data()));
  if (!device.OpenPrinter(machine.printer)) {
    state.SkipWithError("the printer cannot be opened");
    return;
  }
  for (auto _ : state) {
    core->services.asked.clear();
    if (core->EnableDevice(device) != S_OK) {
      state.SkipWithError("EnablePDEV failed");
      break;
    }
    core->DisableDevice(device);
  }
  // How often one EnablePDEV asks the core driver, and how many of those were asked before.
  std::map<std::string, int> times;
  for (const std::string& keyword : core->services.asked) ++times[keyword];
  int repeated = 0;
  for (const auto& [keyword, count] : times) repeated += count - 1;
  state.counters["feature_queries"] = static_cast<double>(core->services.asked.size());
  state.counters["repeated_queries"] = repeated;
  core.reset();
}
BENCHMARK(BM_EnablePDEV);

}  // namespace

BENCHMARK_MAIN();
