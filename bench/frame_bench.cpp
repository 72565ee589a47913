// BM_EnablePDEV (the settings loaded through the plug-in module for a device of the sample
// printer, then DisablePDEV) beside BM_DevModeRoundTrip (one Compress + Expand of the same
// record). EnablePDEV must take at most 8 times as long as the round trip: the feature queries
// and printer-data reads it makes have to be few, each asked once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devmode/record/devmode_zlib.h"
#include "platform/kernel/process.h"
#include "platform/machine/current.h"
#include "platform/machine/machine.h"
#include "realistic_devmode.h"
#include "support/fake_core_driver.h"
#include "support/test_core_driver.h"

namespace {

using qv::bench::RealisticPublicDevMode;
using qv::bench::RealisticRecord;

// A machine in a temporary folder with the sample printer and the module in its driver folder,
// bound for the whole run, as Word.
struct BenchMachine {
  BenchMachine() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    machine = qv::machine::Machine::Create(root);
    machine->SetCurrentUser({u"alice.mueller", u"CORP", u"S-1-5-21-1-2-3-1105", 1});
    printer = qv::testing::InstallSamplePrinter(*machine);
    qv::machine::UseMachine(machine);
    qv::kernel::SetProcessImagePath(u"C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE");
  }
  ~BenchMachine() {
    qv::machine::UseMachine(nullptr);
    machine.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
  std::shared_ptr<qv::machine::Machine> machine;
  std::u16string printer;
};

// The options a PostScript core driver reports for a colour A4 office printer of the maker.
const std::map<std::string, std::string> kFeatures = {
    {"ProductClass", "QVOffice"},          {"StapleLocation", "None"},
    {"QVPassthrough", "TRUE"},             {"QVPngPassthrough", "TRUE"},
    {"QV_JPEG_Passthrough", "Auto"},       {"QVJobAccounting", "QVJOBACCT_JOBACNT"},
    {"QVPJLEncoding", "UTF8"},             {"TextAsBlack", "FALSE"},
    {"QVPrinterCode", "C4550"},            {"QVColorMode", "Color"},
    {"QVPDLType", "PS3"},                  {"QVMaxResolution", "1200"},
    {"JobRetention", "INSTALLED"},         {"ManualDuplex", "INSTALLED"},
    {"DuplexUnit", "INSTALLED"},           {"ActualCustomRange", "8900_12000"},
    {"QVSymmetricMargins", "FALSE"},       {"QVAutoDuplexScaling", "TRUE"},
    {"QVManualDuplexPageOrder", "EvenPagesFirst"}, {"DeviceIsMopier", "TRUE"},
    {"QVEnableRAWSpooling", "TRUE"},       {"QVPrinterClass", "QVOffice"},
};

void BM_EnablePDEV(benchmark::State& state) {
  BenchMachine machine;
  qv::testing::PluginModule module(QV_PLUGIN_MODULE);
  if (!module.Loaded()) {
    state.SkipWithError("the module cannot be loaded");
    return;
  }
  auto core = std::make_unique<qv::testing::TestCoreDriver>(module);
  core->services.features = kFeatures;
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
