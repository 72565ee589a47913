// Printer-data lookups are made many times per job (every setting the plug-in reads), so
// their cost is measured here on a printer with a realistic number of values.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/machine/current.h"
#include "platform/machine/machine.h"
#include "platform/spooler/spooler.h"
#include "platform/win/errors.h"

namespace {

namespace fs = std::filesystem;
using qv::machine::Machine;

// A machine in a temporary folder with one printer holding ~50 values of printer data.
class BenchMachine {
 public:
  BenchMachine() {
    std::string pattern = (fs::temp_directory_path() / "qv-spooler-bench-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    machine_ = Machine::Create(root_);
    machine_->AddPrinter({.name = u"QV C4550", .port = u"IP_10.0.0.5", .driver = u"QV C4550 PS"});
    for (int i = 0; i < 50; ++i) {
      std::u16string name = u"QVSetting";
      for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
      machine_->SetPrinterData(u"QV C4550", u"", name, 4, qv::machine::EncodeDword(static_cast<DWORD>(i)));
    }
    qv::machine::UseMachine(machine_);
  }
  ~BenchMachine() {
    qv::machine::UseMachine(nullptr);
    machine_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  fs::path root_;
  std::shared_ptr<Machine> machine_;
};

void BM_PrinterDataPointLookup(benchmark::State& state) {
  BenchMachine machine;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(u"QV C4550", &printer, nullptr)) {
    state.SkipWithError("OpenPrinterW failed");
    return;
  }
  for (auto _ : state) {
    DWORD type = 0, value = 0, needed = 0;
    DWORD rc = GetPrinterDataW(printer, u"QVSetting37", &type, reinterpret_cast<LPBYTE>(&value), sizeof value, &needed);
    if (rc != ERROR_SUCCESS || value != 37) state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(value);
  }
  ClosePrinter(printer);
}
BENCHMARK(BM_PrinterDataPointLookup);

}  // namespace

BENCHMARK_MAIN();
