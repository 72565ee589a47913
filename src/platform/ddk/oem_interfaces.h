// The interfaces between the PostScript core driver and a rendering plug-in: the plug-in's
// callbacks (IPrintOemPS2, slot order fixed) and the core driver's services (IPrintOemDriverPS),
// with the constants of their calls.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/ddk/devmode.h"
#include "platform/ddk/driver_objects.h"
#include "platform/win/types.h"

inline constexpr IID IID_IPrintOemDriverPS = qv::com::MakeGuid("D90060C7-8E1A-11D1-881F-00C04FB961EC");
inline constexpr IID IID_IPrintOemPS = qv::com::MakeGuid("688342B5-8E1A-11D1-881F-00C04FB961EC");
inline constexpr IID IID_IPrintOemPS2 = qv::com::MakeGuid("BECF7F34-51B3-46C9-8A1C-18679BD21F36");

// The core driver's services to a plug-in.
struct IPrintOemDriverPS : IUnknown {
  // Asks for the selected option of a feature. feature is an ANSI keyword of the printer
  // description or, cast to a pointer, a predefined index (OEMGDS_*). The option is written to
  // output as ANSI text (or a DWORD for the predefined indexes).
  STDMETHOD(DrvGetDriverSetting)(PVOID pdriverobj, PCSTR feature, PVOID output, DWORD cbSize,
                                 PDWORD pcbNeeded, PDWORD pdwOptionsReturned) = 0;
  // Appends bytes at the current point of the core driver's output.
  STDMETHOD(DrvWriteSpoolBuf)(PDEVOBJ pdevobj, PVOID buffer, DWORD cbSize, DWORD* pdwResult) = 0;
};

// A rendering plug-in as the core driver calls it.
struct IPrintOemPS : IUnknown {
  STDMETHOD(GetInfo)(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) = 0;
  STDMETHOD(DevMode)(DWORD dwMode, POEMDMPARAM pOemDMParam) = 0;
  STDMETHOD(EnableDriver)(DWORD driverVersion, DWORD cbSize, PDRVENABLEDATA pded) = 0;
  STDMETHOD(DisableDriver)() = 0;
  STDMETHOD(EnablePDEV)(PDEVOBJ pdevobj, PWSTR pPrinterName, ULONG cPatterns, HSURF* phsurfPatterns,
                        ULONG cjGdiInfo, GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pDevInfo,
                        DRVENABLEDATA* pded, PDEVOEM* pDevOem) = 0;
  STDMETHOD(DisablePDEV)(PDEVOBJ pdevobj) = 0;
  STDMETHOD(ResetPDEV)(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew) = 0;
  STDMETHOD(PublishDriverInterface)(IUnknown* pIUnknown) = 0;
  STDMETHOD(Command)(PDEVOBJ pdevobj, DWORD dwIndex, PVOID pData, DWORD cbSize, DWORD* pdwResult) = 0;
};

struct IPrintOemPS2 : IPrintOemPS {
  STDMETHOD(WritePrinter)(PDEVOBJ pdevobj, PVOID pBuf, DWORD cbBuffer, PDWORD pcbWritten) = 0;
  STDMETHOD(GetPDEVAdjustment)(PDEVOBJ pdevobj, DWORD dwAdjustType, PVOID pBuf, DWORD cbBuffer,
                               BOOL* pbAdjustmentDone) = 0;
};

// GetInfo modes.
inline constexpr DWORD OEMGI_GETSIGNATURE = 1;
inline constexpr DWORD OEMGI_GETINTERFACEVERSION = 2;
inline constexpr DWORD OEMGI_GETVERSION = 3;
inline constexpr DWORD OEMGI_GETPUBLISHERINFO = 4;
inline constexpr DWORD OEMGI_GETREQUESTEDHELPERINTERFACES = 5;

inline constexpr DWORD PRINTER_OEMINTF_VERSION = 0x00010000;
inline constexpr DWORD OEMPUBLISH_DEFAULT = 0;

// Predefined settings of DrvGetDriverSetting.
inline constexpr ULONG_PTR OEMGDS_PSDM_TTDLFMT = 3;

// GetPDEVAdjustment types.
inline constexpr DWORD PDEV_ADJUST_PAPER_MARGIN_TYPE = 1;
inline constexpr DWORD PDEV_HOSTFONT_ENABLED_TYPE = 2;
inline constexpr DWORD PDEV_USE_TRUE_COLOR_TYPE = 3;

// Injection points of Command.
inline constexpr DWORD PSINJECT_BEGINSTREAM = 1;
inline constexpr DWORD PSINJECT_PSADOBE = 2;
inline constexpr DWORD PSINJECT_PAGESATEND = 3;
inline constexpr DWORD PSINJECT_PAGES = 4;
inline constexpr DWORD PSINJECT_DOCNEEDEDRES = 5;
inline constexpr DWORD PSINJECT_DOCSUPPLIEDRES = 6;
inline constexpr DWORD PSINJECT_PAGEORDER = 7;
inline constexpr DWORD PSINJECT_ORIENTATION = 8;
inline constexpr DWORD PSINJECT_BOUNDINGBOX = 9;
inline constexpr DWORD PSINJECT_DOCUMENTPROCESSCOLORS = 10;
inline constexpr DWORD PSINJECT_COMMENTS = 11;
inline constexpr DWORD PSINJECT_BEGINDEFAULTS = 12;
inline constexpr DWORD PSINJECT_ENDDEFAULTS = 13;
inline constexpr DWORD PSINJECT_BEGINPROLOG = 14;
inline constexpr DWORD PSINJECT_ENDPROLOG = 15;
inline constexpr DWORD PSINJECT_BEGINSETUP = 16;
inline constexpr DWORD PSINJECT_ENDSETUP = 17;
inline constexpr DWORD PSINJECT_TRAILER = 18;
inline constexpr DWORD PSINJECT_EOF = 19;
inline constexpr DWORD PSINJECT_ENDSTREAM = 20;
inline constexpr DWORD PSINJECT_DOCUMENTPROCESSCOLORSATEND = 21;
inline constexpr DWORD PSINJECT_PAGENUMBER = 100;
inline constexpr DWORD PSINJECT_BEGINPAGESETUP = 101;
inline constexpr DWORD PSINJECT_ENDPAGESETUP = 102;
inline constexpr DWORD PSINJECT_PAGETRAILER = 103;
inline constexpr DWORD PSINJECT_PLATECOLOR = 104;
inline constexpr DWORD PSINJECT_SHOWPAGE = 105;
inline constexpr DWORD PSINJECT_PAGEBBOX = 106;
inline constexpr DWORD PSINJECT_ENDPAGECOMMENTS = 107;
inline constexpr DWORD PSINJECT_VMSAVE = 200;
inline constexpr DWORD PSINJECT_VMRESTORE = 201;
