// BM_SettingsLoaders (the four loaders of EnablePDEV on a printer of a machine, features
// answered from a table of the size a real printer description gives) beside
// BM_DevModeRoundTrip: EnablePDEV as a whole should cost at most 8 round trips, and the
// loaders are most of it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/settings_loader.h"
#include "devmode/devmode_zlib.h"
#include "platform/machine/current.h"
#include "platform/machine/machine.h"
#include "platform/spooler/spooler.h"
#include "realistic_devmode.h"

namespace {

namespace fs = std::filesystem;

// The core driver's feature query, answering from a table.
class TableDriver : public IPrintOemDriverPS {
 public:
  std::map<std::string, std::string> features;
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT DrvGetDriverSetting(PVOID, PCSTR feature, PVOID output, DWORD cbSize, PDWORD needed, PDWORD) override {
    if (reinterpret_cast<ULONG_PTR>(feature) < 0x10000) return E_INVALIDARG;
    auto found = features.find(feature);
    if (found == features.end() || cbSize < found->second.size() + 2) return E_INVALIDARG;
    std::memcpy(output, found->second.c_str(), found->second.size() + 1);
    if (needed) *needed = static_cast<DWORD>(found->second.size() + 2);
    return S_OK;
  }
  HRESULT DrvWriteSpoolBuf(PDEVOBJ, PVOID, DWORD, DWORD*) override { return S_OK; }
};

class LoaderBench {
 public:
  LoaderBench() {
    std::string pattern = (fs::temp_directory_path() / "qv-loader-bench-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    machine_ = qv::machine::Machine::Create(root_);
    machine_->AddPrinter({.name = u"QV C4550", .port = u"IP_10.0.0.5", .driver = u"QV C4550 PS"});
    machine_->SetPrinterData(u"QV C4550", u"", u"QVPrintProof", 4, qv::machine::EncodeDword(0));
    qv::machine::UseMachine(machine_);
    OpenPrinterW(u"QV C4550", &printer_, nullptr);
    driver_.features = {{"QVPrinterCode", "QVR3100"},        {"QVColorMode", "COLOR_MODE"},
                        {"QVPDLType", "PDL_PS"},             {"QVMaxResolution", "PDM_600DPI"},
                        {"JobRetention", "INSTALLED"},       {"ManualDuplex", "TRUE"},
                        {"TextAsBlack", "FALSE"},            {"QVJobAccounting", "QVJOBACCT_JOBACNT"},
                        {"QVPJLEncoding", "UTF8"},           {"QVPassthrough", "TRUE"},
                        {"QVSymmetricMargins", "TRUE"},      {"QVManualDuplexPageOrder", "OddPagesFirst"},
                        {"DeviceIsMopier", "FALSE"},         {"DuplexUnit", "INSTALLED"},
                        {"StapleLocation", "None"},          {"QVEnableRAWSpooling", "TRUE"},
                        {"ActualCustomRange", "1000_500000"}, {"QVSpeedMech", "TRUE"}};
    record_ = qv::bench::RealisticRecord();
    publicDM_.dmSize = sizeof(DEVMODEW);
    publicDM_.dmOrientation = DMORIENT_PORTRAIT;
    publicDM_.dmPaperSize = DMPAPER_A4;
    publicDM_.dmPaperWidth = 2100;
    publicDM_.dmPaperLength = 2970;
    publicDM_.dmDuplex = DMDUP_SIMPLEX;
  }
  ~LoaderBench() {
    ClosePrinter(printer_);
    qv::machine::UseMachine(nullptr);
    machine_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void Run() {
    auto pdev = std::make_unique<OEMPDev>();
    std::memset(pdev.get(), 0, sizeof(OEMPDev));
    pdev->pOEMHelp = &driver_;
    std::memcpy(&working_, record_.data(), sizeof working_);
    DEVOBJ devobj{};
    devobj.dwSize = sizeof devobj;
    devobj.pdevOEM = pdev.get();
    devobj.hPrinter = printer_;
    devobj.pPublicDM = &publicDM_;
    GDIINFO gdi{};
    gdi.szlPhysSize = {4960, 7016};
    gdi.ptlPhysOffset = {100, 100};
    gdi.ulHorzRes = 4760;
    gdi.ulVertRes = 6816;
    DEVINFO devInfo{};
    benchmark::DoNotOptimize(qv::config::RunSettingsLoaders(&devobj, &gdi, &devInfo, nullptr, &working_));
  }

 private:
  fs::path root_;
  std::shared_ptr<qv::machine::Machine> machine_;
  HANDLE printer_ = nullptr;
  TableDriver driver_;
  std::vector<BYTE> record_;
  OEMDevMode working_{};
  DEVMODEW publicDM_{};
};

void BM_SettingsLoaders(benchmark::State& state) {
  LoaderBench bench;
  for (auto _ : state) bench.Run();
}
BENCHMARK(BM_SettingsLoaders);

}  // namespace


BENCHMARK_MAIN();
