#include "support/fake_core_driver.h"

#include <cstring>
#include <memory>

#include "devmode/defaults.h"
#include "devmode/devmode_zlib.h"
#include "platform/spooler/spooler.h"

namespace qv::testing {

HRESULT FakeDriverPS::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemDriverPS)) {
    *ppv = static_cast<IPrintOemDriverPS*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT FakeDriverPS::DrvGetDriverSetting(PVOID, PCSTR feature, PVOID output, DWORD cbSize,
                                          PDWORD pcbNeeded, PDWORD pdwOptionsReturned) {
  const auto index = reinterpret_cast<ULONG_PTR>(feature);
  if (index < 0x10000) {  // a predefined setting, not a keyword
    asked.push_back("#" + std::to_string(index));
    if (index == OEMGDS_PSDM_TTDLFMT && ttDownloadFormat && output != nullptr && cbSize >= sizeof(DWORD)) {
      std::memcpy(output, &*ttDownloadFormat, sizeof(DWORD));
      if (pcbNeeded) *pcbNeeded = sizeof(DWORD);
      return S_OK;
    }
    return E_INVALIDARG;
  }
  asked.emplace_back(feature);
  const auto found = features.find(feature);
  if (found == features.end()) return E_INVALIDARG;
  const std::string& option = found->second;
  const DWORD needed = static_cast<DWORD>(option.size() + 2);  // option, then an empty string
  if (pcbNeeded) *pcbNeeded = needed;
  if (pdwOptionsReturned) *pdwOptionsReturned = 1;
  if (output == nullptr || cbSize < needed) return E_OUTOFMEMORY;
  std::memcpy(output, option.c_str(), option.size() + 1);
  static_cast<char*>(output)[option.size() + 1] = 0;
  return S_OK;
}

HRESULT FakeDriverPS::DrvWriteSpoolBuf(PDEVOBJ, PVOID buffer, DWORD cbSize, DWORD* pdwResult) {
  spooled.append(static_cast<const char*>(buffer), cbSize);
  ++spoolWrites;
  if (pdwResult) *pdwResult = cbSize;
  return S_OK;
}

namespace {

DWORD WriteUsage(PDEVOBJ pdevobj, PVOID buffer, DWORD count) {
  // The fake's engine handle points back at its device.
  auto* device = static_cast<FakeDevice*>(pdevobj->hEngine);
  device->usage.append(static_cast<const char*>(buffer), count);
  return count;
}

}  // namespace

FakeDevice::FakeDevice() {
  publicDM.dmSize = sizeof(DEVMODEW);
  publicDM.dmSpecVersion = DM_SPECVERSION;
  publicDM.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_COLOR | DM_DUPLEX;
  publicDM.dmOrientation = DMORIENT_PORTRAIT;
  publicDM.dmPaperSize = DMPAPER_A4;
  publicDM.dmPaperWidth = 2100;
  publicDM.dmPaperLength = 2970;
  publicDM.dmCopies = 1;
  publicDM.dmColor = DMCOLOR_COLOR;
  publicDM.dmDuplex = DMDUP_SIMPLEX;
  publicDM.dmPrintQuality = 600;
  publicDM.dmYResolution = 600;

  auto record = std::make_unique<OEMDevMode>();
  std::memset(record.get(), 0, sizeof(OEMDevMode));
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.pPublicDMIn = &publicDM;
  Defaults(&param, record.get());
  SetPrivate(*record);

  procs.DrvWriteSpoolBuf = WriteUsage;
  devobj.dwSize = sizeof(DEVOBJ);
  devobj.hEngine = this;
  devobj.pPublicDM = &publicDM;
  devobj.pOEMDM = privateDM;
  devobj.pDrvProcs = &procs;
}

FakeDevice::~FakeDevice() {
  if (devobj.hPrinter != nullptr) ClosePrinter(devobj.hPrinter);
}

bool FakeDevice::OpenPrinter(const std::u16string& name) {
  if (devobj.hPrinter != nullptr) ClosePrinter(devobj.hPrinter);
  devobj.hPrinter = nullptr;
  return OpenPrinterW(name.c_str(), &devobj.hPrinter, nullptr) != FALSE;
}

void FakeDevice::SetPrivate(const OEMDevMode& record) {
  DevModeZLIB zlib;
  OEMDevMode copy = record;
  std::memset(privateDM, 0, sizeof privateDM);
  if (BYTE* stored = zlib.Compress(&copy)) std::memcpy(privateDM, stored, kOEMDevModeStoredSize);
}

std::optional<OEMDevMode> FakeDevice::Private() const {
  DevModeZLIB zlib;
  BYTE stored[kOEMDevModeStoredSize];
  std::memcpy(stored, privateDM, sizeof stored);
  DWORD size = 0;
  BYTE* expanded = zlib.Expand(stored, nullptr, &size);
  if (expanded == nullptr || size != kOEMDevModeSize) return std::nullopt;
  OEMDevMode record;
  std::memcpy(&record, expanded, sizeof record);
  return record;
}

}  // namespace qv::testing
