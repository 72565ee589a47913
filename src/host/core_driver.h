// The core driver's side of the plug-in, played by the host: the module loaded from the
// machine's driver folder through its exports, one plug-in object with the host's services
// published to it, and devices enabled with the page the job prints on.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/unknown.h"
#include "platform/ddk/driver_objects.h"
#include "platform/ddk/oem_interfaces.h"

namespace qv::host {

// What the host answers the plug-in: feature options (from the PPD) and the output point of the
// job (DrvWriteSpoolBuf). The object lives as long as the session; references are counted but
// never free it.
class DriverServices : public IPrintOemDriverPS {
 public:
  // The marked option of a feature keyword; nullopt when the printer has no such feature.
  std::function<std::optional<std::string>(std::string_view)> featureOption;
  // The answer to the TrueType download format query, when the host has one.
  std::optional<DWORD> trueTypeDownloadFormat;
  // Where the plug-in's bytes go.
  std::function<void(std::string_view)> output;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }
  HRESULT DrvGetDriverSetting(PVOID pdriverobj, PCSTR feature, PVOID output, DWORD cbSize, PDWORD pcbNeeded,
                              PDWORD pdwOptionsReturned) override;
  HRESULT DrvWriteSpoolBuf(PDEVOBJ pdevobj, PVOID buffer, DWORD cbSize, DWORD* pdwResult) override;

 private:
  ULONG refs_ = 1;
};

// The page a device is enabled with: sheet and imageable area in points, and the resolution.
struct PageGeometry {
  double width = 595, length = 842;                   // the sheet
  double left = 0, bottom = 0, right = 595, top = 842;  // the imageable area
  int dpi = 600;
};

// GDIINFO of the page: sizes in millimetres and pixels, the unprintable offset, the sheet.
GDIINFO GdiInfoOf(const PageGeometry& page);

// The plug-in module, loaded from its path on the machine (LoadLibraryW) and freed at the end.
class PluginModule {
 public:
  explicit PluginModule(std::u16string_view machinePath);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  bool Loaded() const { return getClassObject != nullptr && canUnloadNow != nullptr; }
  // The plug-in object asked for IPrintOemPS2 through the factory; null on any failure.
  IPrintOemPS2* CreatePlugin() const;

  HMODULE handle = nullptr;
  HRESULT (*getClassObject)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT (*canUnloadNow)() = nullptr;
};

// The plug-in's class.
inline constexpr CLSID kPluginClass = qv::com::MakeGuid("6D6ABF26-9F38-11D1-882A-00C04FB961EC");

}  // namespace qv::host
