// The records a printer driver's graphics half exchanges with the core driver and the graphics
// engine: the device object handed to every per-device call, the table of driver entry points,
// and the device capabilities the core driver fills before the device is created.
#pragma once

#include <cstddef>

#include "platform/ddk/devmode.h"
#include "platform/gdi/types.h"
#include "platform/win/types.h"

// A driver entry point of any signature; callers cast it to the call's own type.
using PFN = LONG_PTR (*)();

struct DEVOBJ;
using PDEVOBJ = DEVOBJ*;
// The plug-in's own per-device record, opaque to the core driver.
using PDEVOEM = void*;

// The core driver's services reached through the device object. The plug-in uses only the
// first entry: append bytes at the current point of the core driver's output.
struct DRVPROCS {
  DWORD (*DrvWriteSpoolBuf)(PDEVOBJ pdevobj, PVOID buffer, DWORD count);
};
using PDRVPROCS = DRVPROCS*;

struct DEVOBJ {
  DWORD dwSize;          // sizeof(DEVOBJ)
  PDEVOEM pdevOEM;       // what the plug-in's EnablePDEV returned
  HANDLE hEngine;        // the graphics engine's handle of the device
  HANDLE hPrinter;       // spooler handle of the printer
  HANDLE hOEM;           // the plug-in module's handle
  PDEVMODEW pPublicDM;   // the job's public device mode
  PVOID pOEMDM;          // the plug-in's private device mode, stored form
  PDRVPROCS pDrvProcs;   // the core driver's services
};
static_assert(offsetof(DEVOBJ, pdevOEM) == 8);
static_assert(offsetof(DEVOBJ, hEngine) == 16);
static_assert(offsetof(DEVOBJ, hPrinter) == 24);
static_assert(offsetof(DEVOBJ, hOEM) == 32);
static_assert(offsetof(DEVOBJ, pPublicDM) == 40);
static_assert(offsetof(DEVOBJ, pOEMDM) == 48);
static_assert(offsetof(DEVOBJ, pDrvProcs) == 56);
static_assert(sizeof(DEVOBJ) == 64);

// One entry of a driver's function table: the graphics engine's index of the call and the
// function that implements it.
struct DRVFN {
  ULONG iFunc;
  PFN pfn;
};
static_assert(offsetof(DRVFN, pfn) == 8 && sizeof(DRVFN) == 16);

struct DRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;          // entries in pdrvfn
  DRVFN* pdrvfn;
};
using PDRVENABLEDATA = DRVENABLEDATA*;
static_assert(offsetof(DRVENABLEDATA, pdrvfn) == 8 && sizeof(DRVENABLEDATA) == 16);

// Indexes of the graphics engine's calls that the plug-in hooks.
inline constexpr ULONG INDEX_DrvBitBlt = 18;
inline constexpr ULONG INDEX_DrvCopyBits = 19;
inline constexpr ULONG INDEX_DrvStretchBlt = 20;
inline constexpr ULONG INDEX_DrvTextOut = 23;
inline constexpr ULONG INDEX_DrvEscape = 24;
inline constexpr ULONG INDEX_DrvStartPage = 33;
inline constexpr ULONG INDEX_DrvEndDoc = 34;
inline constexpr ULONG INDEX_DrvStartDoc = 35;
inline constexpr ULONG INDEX_DrvStretchBltROP = 69;
inline constexpr ULONG INDEX_DrvQueryDeviceSupport = 76;

inline constexpr ULONG DDI_DRIVER_VERSION_NT5 = 0x00030000;

struct COLORINFO {
  struct Cie {
    LONG x;
    LONG y;
    LONG Y;
  };
  Cie Red, Green, Blue, Cyan, Magenta, Yellow, AlignmentWhite;
  LONG RedGamma, GreenGamma, BlueGamma;
  LONG MagentaInCyanDye, YellowInCyanDye, CyanInMagentaDye, YellowInMagentaDye,
      CyanInYellowDye, MagentaInYellowDye;
};
static_assert(sizeof(COLORINFO) == 120);

// What the device can draw and how large its page is, filled by the core driver and adjusted
// by the plug-in before the device is created. Sizes in device pixels unless named otherwise.
struct GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;     // printable width in millimetres
  ULONG ulVertSize;
  ULONG ulHorzRes;      // printable width in pixels
  ULONG ulVertRes;
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  ULONG flRaster;
  ULONG ulLogPixelsX;   // resolution, pixels per inch
  ULONG ulLogPixelsY;
  ULONG flTextCaps;
  ULONG ulDACRed;
  ULONG ulDACGreen;
  ULONG ulDACBlue;
  ULONG ulAspectX;
  ULONG ulAspectY;
  ULONG ulAspectXY;
  LONG xStyleStep;
  LONG yStyleStep;
  LONG denStyleStep;
  POINTL ptlPhysOffset;  // unprintable left and top margins
  SIZEL szlPhysSize;     // the whole sheet
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  ULONG flHTFlags;
  ULONG ulVRefresh;
  ULONG ulBltAlignment;
  ULONG ulPanningHorzRes;
  ULONG ulPanningVertRes;
  ULONG xPanningAlignment;
  ULONG yPanningAlignment;
  ULONG cxHTPat;
  ULONG cyHTPat;
  LPBYTE pHTPatA;
  LPBYTE pHTPatB;
  LPBYTE pHTPatC;
  ULONG flShadeBlend;
  ULONG ulPhysicalPixelCharacteristics;
  ULONG ulPhysicalPixelGamma;
};
static_assert(offsetof(GDIINFO, ulHorzRes) == 16);
static_assert(offsetof(GDIINFO, ulNumColors) == 32);
static_assert(offsetof(GDIINFO, ulLogPixelsX) == 40);
static_assert(offsetof(GDIINFO, ptlPhysOffset) == 88);
static_assert(offsetof(GDIINFO, szlPhysSize) == 96);
static_assert(offsetof(GDIINFO, ciDevice) == 108);

struct DEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  ULONG cFonts;
  ULONG iDitherFormat;
  USHORT cxDither;
  USHORT cyDither;
  HPALETTE hpalDefault;
  FLONG flGraphicsCaps2;
};
static_assert(offsetof(DEVINFO, lfDefaultFont) == 4);
static_assert(offsetof(DEVINFO, cFonts) == 280);
static_assert(offsetof(DEVINFO, hpalDefault) == 296);
static_assert(offsetof(DEVINFO, flGraphicsCaps2) == 304);

// DEVINFO.flGraphicsCaps and flGraphicsCaps2 bits the plug-in changes.
inline constexpr FLONG GCAPS_DONTJOURNAL = 0x00002000;
inline constexpr FLONG GCAPS2_JPEGSRC = 0x00000001;
inline constexpr FLONG GCAPS2_PNGSRC = 0x00000008;
