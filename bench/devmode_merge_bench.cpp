// BM_DevModeMerge (the core driver's OEMDM_MERGE of a current record, on a printer of a
// machine, as Word) and BM_PrinterDataPointLookup (one GetPrinterDataW of a printer holding ~50
// values) beside BM_DevModeRoundTrip (one Compress + Expand of the same record). The merge must
// take at most 3 times as long as the round trip and the lookup at most 0.05 times: every
// EnablePDEV and injection point reads printer data and registry values, so store reads have
// to be few and cheap.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/common.h"
#include "devmode_operations/devmode_operation.h"
#include "devmode/devmode_zlib.h"
#include "platform/kernel/process.h"
#include "platform/machine/current.h"
#include "platform/machine/machine.h"
#include "platform/spooler/spooler.h"
#include "platform/win/errors.h"
#include "realistic_devmode.h"

namespace {

using qv::bench::RealisticPublicDevMode;
using qv::bench::RealisticRecord;

constexpr const char16_t* kPrinter = u"QV Office";

// A machine in a temporary folder with one printer (and its user preset key), bound for the
// whole run, as Word.
struct BenchMachine {
  BenchMachine() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    auto machine = qv::machine::Machine::Create(root);
    machine->SetCurrentUser({u"alice.mueller", u"CORP", u"S-1-5-21-1-2-3-1105", 1});
    machine->SetCountry(49);
    qv::machine::Printer printer;
    printer.name = kPrinter;
    printer.port = u"IP_10.0.0.7";
    printer.driver = u"QV Universal PS";
    machine->AddPrinter(printer);
    machine->SetPrinterData(kPrinter, u"QVPresetRoot", u"QVRestrictedUserGuid", 1,
                            qv::machine::EncodeString(u"{0A1B}"));
    // A realistic amount of printer data: the plug-in's settings, bidi answers and the like.
    for (int i = 0; i < 50; ++i) {
      std::u16string name = u"QVSetting";
      for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
      machine->SetPrinterData(kPrinter, u"", name, static_cast<DWORD>(qv::machine::ValueType::Dword), qv::machine::EncodeDword(static_cast<DWORD>(i)));
    }
    qv::machine::UseMachine(machine);
    qv::kernel::SetProcessImagePath(u"C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE");
  }
  ~BenchMachine() {
    qv::machine::UseMachine(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
};

std::vector<BYTE> StoredRecord() {
  std::vector<BYTE> record = RealisticRecord();
  DevModeZLIB zlib;
  const BYTE* stored = zlib.Compress(record.data());
  return {stored, stored + kOEMDevModeStoredSize};
}

void BM_DevModeMerge(benchmark::State& state) {
  BenchMachine machine;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(kPrinter, &printer, nullptr)) {
    state.SkipWithError("the printer cannot be opened");
    return;
  }
  const std::vector<BYTE> stored = StoredRecord();
  std::vector<BYTE> in = stored, out(kOEMDevModeStoredSize);
  DEVMODEW pubIn = RealisticPublicDevMode(), pubOut = pubIn;
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.hPrinter = printer;
  param.hModule = printer;
  param.pPublicDMIn = &pubIn;
  param.pPublicDMOut = &pubOut;
  param.pOEMDMIn = in.data();
  param.pOEMDMOut = out.data();
  for (auto _ : state) {
    std::memcpy(in.data(), stored.data(), stored.size());
    param.cbBufSize = kOEMDevModeStoredSize;
    qv::config::CQVRenderCommon common;
    if (!qv::devmode::DevModeOperation(&common, OEMDM_MERGE, &param)) {
      state.SkipWithError("the merge failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  ClosePrinter(printer);
}
BENCHMARK(BM_DevModeMerge);

void BM_PrinterDataPointLookup(benchmark::State& state) {
  BenchMachine machine;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(kPrinter, &printer, nullptr)) {
    state.SkipWithError("the printer cannot be opened");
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
