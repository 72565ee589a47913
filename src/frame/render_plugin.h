// IQVKRM5RenderCB: the object the PostScript core driver talks to. It owns only the core
// driver's service interface (one reference, from PublishDriverInterface until DisableDriver or
// its destruction); all per-device state is the OEMPDev that EnablePDEV hangs on the DEVOBJ.
//
// Its interface table is IPrintOemPS2's: QueryInterface, AddRef, Release, GetInfo, DevMode,
// EnableDriver, DisableDriver, EnablePDEV, DisablePDEV, ResetPDEV, PublishDriverInterface,
// Command, WritePrinter, GetPDEVAdjustment, then the class's own destructor. The object frees
// itself when Release brings the count to 0. Nothing is thrown out of a method.
#pragma once

#include "platform/ddk/oem_interfaces.h"

class IQVKRM5RenderCB final : public IPrintOemPS2 {
 public:
  IQVKRM5RenderCB();
  virtual ~IQVKRM5RenderCB();
  IQVKRM5RenderCB(const IQVKRM5RenderCB&) = delete;
  IQVKRM5RenderCB& operator=(const IQVKRM5RenderCB&) = delete;

  // IUnknown: IUnknown, IPrintOemPS and IPrintOemPS2 are this object; E_POINTER for a null ppv.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IPrintOemPS.
  HRESULT GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) override;
  HRESULT DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) override;
  HRESULT EnableDriver(DWORD driverVersion, DWORD cbSize, PDRVENABLEDATA pded) override;
  HRESULT DisableDriver() override;
  HRESULT EnablePDEV(PDEVOBJ pdevobj, PWSTR pPrinterName, ULONG cPatterns, HSURF* phsurfPatterns, ULONG cjGdiInfo,
                     GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pDevInfo, DRVENABLEDATA* pded,
                     PDEVOEM* pDevOem) override;
  HRESULT DisablePDEV(PDEVOBJ pdevobj) override;
  HRESULT ResetPDEV(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew) override;
  HRESULT PublishDriverInterface(IUnknown* pIUnknown) override;
  HRESULT Command(PDEVOBJ pdevobj, DWORD dwIndex, PVOID pData, DWORD cbSize, DWORD* pdwResult) override;

  // IPrintOemPS2.
  HRESULT WritePrinter(PDEVOBJ pdevobj, PVOID pBuf, DWORD cbBuffer, PDWORD pcbWritten) override;
  HRESULT GetPDEVAdjustment(PDEVOBJ pdevobj, DWORD dwAdjustType, PVOID pBuf, DWORD cbBuffer,
                            BOOL* pbAdjustmentDone) override;

 private:
  IPrintOemDriverPS* pOEMHelp_ = nullptr;
  LONG cRef_ = 1;
};

// What GetInfo answers.
inline constexpr DWORD kPluginSignature = 0x51565549;  // "QVUI", as the stored private device mode
inline constexpr DWORD kPluginVersion = 0x00010021;    // also the private device mode's version
