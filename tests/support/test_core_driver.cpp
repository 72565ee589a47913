#include "support/test_core_driver.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/ddk/hooked_calls.h"
#include "platform/kernel/module.h"
#include "platform/machine/current.h"
#include "platform/machine/printer_json.h"
#include "platform/machine/tool_machine.h"

namespace qv::testing {

std::vector<CoreCall>& RecordedCoreCalls() {
  static std::vector<CoreCall> calls;
  return calls;
}

std::function<void(const CoreCall&)>& CoreCallObserver() {
  static std::function<void(const CoreCall&)> observer;
  return observer;
}

namespace {

template <typename... Args>
void Record(ULONG index, Args... args) {
  RecordedCoreCalls().push_back({index, {(ULONG_PTR)(args)...}});
  if (CoreCallObserver()) CoreCallObserver()(RecordedCoreCalls().back());
}

BOOL CoreTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                 BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  Record(INDEX_DrvTextOut, pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
  return kCoreAnswer;
}
BOOL CoreStartPage(SURFOBJ* pso) {
  Record(INDEX_DrvStartPage, pso);
  return kCoreAnswer;
}
ULONG CoreEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  Record(INDEX_DrvEscape, pso, iEsc, cjIn, pvIn, cjOut, pvOut);
  return kCoreAnswer;
}
BOOL CoreStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  Record(INDEX_DrvStartDoc, pso, pwszDocName, dwJobId);
  return kCoreAnswer;
}
BOOL CoreEndDoc(SURFOBJ* pso, FLONG fl) {
  Record(INDEX_DrvEndDoc, pso, fl);
  return kCoreAnswer;
}
BOOL CoreCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                  POINTL* pptlSrc) {
  Record(INDEX_DrvCopyBits, psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
  return kCoreAnswer;
}
BOOL CoreBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  Record(INDEX_DrvBitBlt, psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  return kCoreAnswer;
}
BOOL CoreStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                    COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                    ULONG iMode) {
  Record(INDEX_DrvStretchBlt, psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask,
         iMode);
  return kCoreAnswer;
}
BOOL CoreStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                       ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  Record(INDEX_DrvStretchBltROP, psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask,
         iMode, pbo, rop4);
  return kCoreAnswer;
}
BOOL CoreQueryDeviceSupport(SURFOBJ* pso, XLATEOBJ* pxlo, XFORMOBJ* pxo, ULONG iType, ULONG cjIn, PVOID pvIn,
                            ULONG cjOut, PVOID pvOut) {
  Record(INDEX_DrvQueryDeviceSupport, pso, pxlo, pxo, iType, cjIn, pvIn, cjOut, pvOut);
  return kCoreAnswer;
}

DRVFN g_coreFunctions[] = {
    {INDEX_DrvBitBlt, ToPFN(&CoreBitBlt)},
    {INDEX_DrvCopyBits, ToPFN(&CoreCopyBits)},
    {INDEX_DrvStretchBlt, ToPFN(&CoreStretchBlt)},
    {INDEX_DrvTextOut, ToPFN(&CoreTextOut)},
    {INDEX_DrvEscape, ToPFN(&CoreEscape)},
    {INDEX_DrvStartPage, ToPFN(&CoreStartPage)},
    {INDEX_DrvEndDoc, ToPFN(&CoreEndDoc)},
    {INDEX_DrvStartDoc, ToPFN(&CoreStartDoc)},
    {INDEX_DrvStretchBltROP, ToPFN(&CoreStretchBltROP)},
    {INDEX_DrvQueryDeviceSupport, ToPFN(&CoreQueryDeviceSupport)},
};

// An A4 page at 600 dpi with 1/6-inch unprintable margins, as the core driver describes it.
GDIINFO A4GdiInfo() {
  GDIINFO gdi{};
  gdi.ulVersion = 0x5000;
  gdi.ulTechnology = 2;  // raster printer
  gdi.ulHorzSize = 196;
  gdi.ulVertSize = 283;
  gdi.ulHorzRes = 4760;
  gdi.ulVertRes = 6815;
  gdi.cBitsPixel = 24;
  gdi.cPlanes = 1;
  gdi.ulNumColors = 0xFFFFFFFF;
  gdi.ulLogPixelsX = 600;
  gdi.ulLogPixelsY = 600;
  gdi.ptlPhysOffset = {100, 100};
  gdi.szlPhysSize = {4960, 7015};
  gdi.ulDevicePelsDPI = 600;
  return gdi;
}

}  // namespace

const DRVENABLEDATA& RecordingCoreEnableData() {
  static const DRVENABLEDATA data{DDI_DRIVER_VERSION_NT5, static_cast<ULONG>(std::size(g_coreFunctions)),
                                  g_coreFunctions};
  return data;
}

std::u16string InstallSamplePrinter(qv::machine::Machine& machine) {
  const auto definition = qv::machine::ParseSamplePrinterDefinition();
  return qv::machine::ImportPrinterDefinition(machine, definition).printer;
}

namespace {

// The module copied from its build path into the current machine's driver folder.
std::u16string_view Installed(const char* builtPath) {
  std::ifstream in(builtPath, std::ios::binary | std::ios::ate);
  std::vector<BYTE> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  auto machine = qv::machine::CurrentMachine();
  if (!bytes.empty() && machine != nullptr) machine->WriteFile(kPluginModulePath, bytes);
  return kPluginModulePath;
}

}  // namespace

PluginModule::PluginModule(const char* builtPath) : qv::host::PluginModule(Installed(builtPath)) {}

LoadedSampleMachine::LoadedSampleMachine(const char* builtModule, const char* folderPrefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(folderPrefix) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) abort();
  root = pattern;
  machine = qv::machine::Machine::Create(root);
  machine->SetCurrentUser({u"fuzz", u"CORP", u"S-1-5-21-1-2-3-1105", 1});
  printer = InstallSamplePrinter(*machine);
  qv::machine::UseMachine(machine);
  module = std::make_unique<PluginModule>(builtModule);
  if (!module->Loaded()) abort();
}

LoadedSampleMachine::~LoadedSampleMachine() {
  module.reset();
  qv::machine::UseMachine(nullptr);
  machine.reset();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

TestCoreDriver::TestCoreDriver(const PluginModule& module) : plugin(module.CreatePlugin()) {
  if (plugin == nullptr) return;
  plugin->PublishDriverInterface(&services);
  plugin->EnableDriver(PRINTER_OEMINTF_VERSION, sizeof hooks, &hooks);
}

TestCoreDriver::~TestCoreDriver() {
  if (plugin == nullptr) return;
  plugin->DisableDriver();
  plugin->Release();
}

HRESULT TestCoreDriver::EnableDevice(FakeDevice& device) {
  if (plugin == nullptr) return E_FAIL;
  gdiInfo = A4GdiInfo();
  devInfo = DEVINFO{};
  devInfo.flGraphicsCaps = 0x0008;
  DRVENABLEDATA core = RecordingCoreEnableData();
  PDEVOEM record = nullptr;
  WCHAR printerName[] = u"";
  return plugin->EnablePDEV(&device.devobj, printerName, 0, nullptr, sizeof gdiInfo, &gdiInfo, sizeof devInfo,
                            &devInfo, &core, &record);
}

HRESULT TestCoreDriver::DisableDevice(FakeDevice& device) {
  return plugin != nullptr ? plugin->DisablePDEV(&device.devobj) : E_FAIL;
}

}  // namespace qv::testing
