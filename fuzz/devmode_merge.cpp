// Arbitrary bytes handed to the device-mode merge as the incoming private device mode (in a
// buffer of the 5096 bytes the core driver hands over), on a printer of a machine, for
// OEMDM_MERGE and OEMDM_CONVERT. The merge itself never fails: whatever arrives, the outgoing
// record is a valid current record (a default one when nothing can be used).
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "devmode_operations/devmode_operation.h"
#include "devmode/devmode_zlib.h"
#include "devmode_operations/merge.h"
#include "platform/machine/current.h"
#include "platform/machine/machine.h"
#include "platform/spooler/spooler.h"

namespace {

constexpr const char16_t* kPrinter = u"QV Fuzz";

// One machine for the whole run, in a temporary folder, bound again for every input (a test
// that runs the seeds may have bound another in between).
// The folder goes when the process ends.
struct FuzzFolder {
  FuzzFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvfuzz-merge-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    root = pattern;
  }
  ~FuzzFolder() {
    qv::machine::UseMachine(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
};

std::shared_ptr<qv::machine::Machine> FuzzMachine() {
  static FuzzFolder folder;
  static std::shared_ptr<qv::machine::Machine> machine = [] {
    auto m = qv::machine::Machine::Create(folder.root);
    m->SetCurrentUser({u"fuzz", u"CORP", u"S-1-5-21-1-2-3-1105", 1});
    qv::machine::Printer printer;
    printer.name = kPrinter;
    printer.port = u"IP_10.0.0.7";
    printer.driver = u"QV Universal PS";
    m->AddPrinter(printer);
    m->AddForm({.name = u"A4", .width = 210000, .height = 297000});
    m->SetPrinterData(kPrinter, u"", u"CombinedMediaStatus", 4, qv::machine::EncodeDword(1));
    return m;
  }();
  return machine;
}

DEVMODEW PublicDevMode(const std::uint8_t* data, std::size_t size) {
  DEVMODEW pub{};
  pub.dmSize = sizeof pub;
  pub.dmOrientation = DMORIENT_PORTRAIT;
  pub.dmPaperSize = size > 20 ? static_cast<SHORT>(data[20] % 3) : 1;  // none, the form, beyond the forms
  pub.dmPaperLength = 2970;
  pub.dmPaperWidth = 2100;
  pub.dmColor = DMCOLOR_COLOR;
  pub.dmDuplex = DMDUP_VERTICAL;
  pub.dmDefaultSource = 1007;
  pub.dmPrintQuality = 600;
  return pub;
}

bool IsCurrentRecord(const OEMDevMode& r) {
  return r.dwSize == kOEMDevModeStoredSize && r.dwSignature == kOEMDevModeSignature &&
         r.dwVersion == kOEMDevModeVersion;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::machine::UseMachine(FuzzMachine());
  HANDLE printer = nullptr;
  if (!OpenPrinterW(kPrinter, &printer, nullptr)) abort();
  const std::vector<BYTE> input(data, data + size);
  for (DWORD mode : {DWORD{OEMDM_MERGE}, DWORD{OEMDM_CONVERT}}) {
    std::vector<BYTE> in(std::max<std::size_t>(size, kOEMDevModeStoredSize), 0);
    std::copy(input.begin(), input.end(), in.begin());
    std::vector<BYTE> out(kOEMDevModeStoredSize, 0);
    DEVMODEW pubIn = PublicDevMode(data, size), pubOut = pubIn;
    OEMDMPARAM param{};
    param.cbSize = sizeof param;
    param.hPrinter = printer;
    param.hModule = printer;
    param.pPublicDMIn = &pubIn;
    param.pPublicDMOut = &pubOut;
    param.pOEMDMIn = in.data();
    param.pOEMDMOut = out.data();
    param.cbBufSize = kOEMDevModeStoredSize;

    auto record = std::make_unique<OEMDevMode>();
    if (!qv::devmode::Merge(nullptr, &param, record.get(), mode) || !IsCurrentRecord(*record)) __builtin_trap();

    std::copy(input.begin(), input.end(), in.begin());
    if (qv::devmode::DevModeOperation(nullptr, mode, &param)) {
      DevModeZLIB zlib;
      DWORD length = 0;
      const BYTE* back = zlib.Expand(out.data(), nullptr, &length);
      if (!back || length != kOEMDevModeSize || !IsCurrentRecord(*reinterpret_cast<const OEMDevMode*>(back))) {
        __builtin_trap();
      }
    }
  }
  ClosePrinter(printer);
  return 0;
}
