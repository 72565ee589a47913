// The core driver's side of a device, played for tests: an IPrintOemDriverPS whose feature
// query answers from a table the test gives and whose spool writes land in a byte buffer, and
// a device (DEVOBJ with its public and private device modes and a printer handle).
//
// The plug-in module's tests (through its exports) and the settings loader's tests (calling
// the loader directly) share it; the replacement core driver grows from the same pieces.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devmode/oem_devmode.h"
#include "platform/ddk/devmode.h"
#include "platform/ddk/driver_objects.h"
#include "platform/ddk/oem_interfaces.h"

namespace qv::testing {

class FakeDriverPS : public IPrintOemDriverPS {
 public:
  // Options by feature keyword (exact ANSI keyword as the plug-in asks it). A feature not in
  // the table is absent: the answer stays empty.
  std::map<std::string, std::string> features;
  // The answer to OEMGDS_PSDM_TTDLFMT; none leaves the output untouched.
  std::optional<DWORD> ttDownloadFormat;
  // Every keyword asked, in order (predefined indexes as "#<n>").
  std::vector<std::string> asked;
  // Bytes appended by DrvWriteSpoolBuf, and the number of writes.
  std::string spooled;
  int spoolWrites = 0;
  ULONG refs = 1;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT DrvGetDriverSetting(PVOID pdriverobj, PCSTR feature, PVOID output, DWORD cbSize,
                              PDWORD pcbNeeded, PDWORD pdwOptionsReturned) override;
  HRESULT DrvWriteSpoolBuf(PDEVOBJ pdevobj, PVOID buffer, DWORD cbSize, DWORD* pdwResult) override;
};

// One device as the core driver holds it. The public device mode starts as portrait A4,
// simplex, colour, one copy; the private one as the default record in stored form. Open a
// printer with OpenPrinter() to give the device a spooler handle on the current machine.
struct FakeDevice {
  FakeDevice();
  ~FakeDevice();
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  bool OpenPrinter(const std::u16string& name);
  // Replaces the stored private device mode with `record` packed into its stored form.
  void SetPrivate(const OEMDevMode& record);
  // The stored private device mode expanded, or nullopt when it does not expand.
  std::optional<OEMDevMode> Private() const;

  DEVOBJ devobj{};
  DRVPROCS procs{};
  DEVMODEW publicDM{};
  alignas(8) BYTE privateDM[kOEMDevModeSize]{};  // room for either form
  std::string usage;   // bytes written through pDrvProcs->DrvWriteSpoolBuf
};

}  // namespace qv::testing
