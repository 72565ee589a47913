// OEMPDev: the plug-in's state for one device context, from EnablePDEV to DisablePDEV. It is
// plain data, allocated zero-filled and hung on the core driver's DEVOBJ as pdevOEM; every
// per-device call finds it there. Every field is 0, empty or null until a writer sets it.
//
// Fields marked "carried" are copied from the old device to the new one by ResetPDEV (the
// table of them is in device_state/carried_fields.h); the others keep what the new device's
// EnablePDEV set. Text buffers hold zero-terminated text.
#pragma once

#include <cstddef>

#include "devmode/oem_devmode.h"
#include "platform/ddk/driver_objects.h"
#include "platform/ddk/oem_interfaces.h"
#include "platform/win/types.h"

class PrintPreviewApp;
namespace qv::config {
struct SecurePrintSession;
}

// The hooked calls, in the order of the plug-in's hook table; pfnCoreDDI keeps the core
// driver's own implementations in the same order.
enum CoreDDI : int {
  kCoreTextOut,
  kCoreStartPage,
  kCoreEscape,
  kCoreStartDoc,
  kCoreEndDoc,
  kCoreCopyBits,
  kCoreBitBlt,
  kCoreStretchBlt,
  kCoreStretchBltROP,
  kCoreQueryDeviceSupport,
  kCoreDDICount
};

// The graphics engine's index of each hooked call, in the same order.
inline constexpr ULONG kHookedCallIndex[kCoreDDICount] = {
    INDEX_DrvTextOut,  INDEX_DrvStartPage, INDEX_DrvEscape,  INDEX_DrvStartDoc,      INDEX_DrvEndDoc,
    INDEX_DrvCopyBits, INDEX_DrvBitBlt,    INDEX_DrvStretchBlt, INDEX_DrvStretchBltROP, INDEX_DrvQueryDeviceSupport};

inline constexpr int kJobUserNameUnits = 17;
inline constexpr int kJobNameUnits = 17;
inline constexpr int kDocNameUnits = 256;
inline constexpr int kJobUuidUnits = 64;
inline constexpr int kDeviceSerialUnits = 256;
inline constexpr int kCaptureFileBytes = 260;

struct OEMPDev {
  // The core driver's entry points.
  PFN pfnCoreDDI[kCoreDDICount];

  // Job counters and text capture (all carried).
  DWORD dwPageCount;            // pages whose watermark step ran at SHOWPAGE
  BOOL bTextAsBlack;            // feature "TextAsBlack" is "TRUE"
  DWORD dwEndPageSetupCount;    // page rotations written at ENDPAGESETUP
  BOOL bWMIntegerPatternSpace;  // feature "QVWMIntegerPatternSpace" exists
  BOOL bInTextCapture;          // between escapes 3884 and 3885
  DWORD dwCapturedGlyphs;
  BOOL bGlyphIndexText;

  // Settings read at enable.
  DWORD iJobAccountingMode;     // carried
  BOOL bAutoDuplexScaling;      // carried
  BOOL bEmulateZentrixMargins;  // carried
  BOOL bSymmetricMargins;       // carried
  LONG lImageableWidth;
  LONG lImageableHeight;
  LONG lMarginX;
  LONG lMarginY;
  LONG lPhysOffsetX;
  LONG lPhysOffsetY;
  LONG iCustomRangeMin;         // carried
  LONG iCustomRangeMax;         // carried
  DWORD iPJLEncoding;           // 0 to 4: INVALID, UTF8, 7bit, 8bit, UTF8Subset
  DWORD iSpoolDatatype;         // carried; 1 not "RAW", 2 "RAW", 0 not known yet
  DWORD dwJobId;                // carried
  LONG iTTDownloadFormat;       // carried

  // The page record of escape 3883 (carried; "cleared" ones are zeroed at SHOWPAGE).
  DWORD dwPageNumber;           // cleared
  DWORD dwPageRec56;            // cleared
  DWORD dwPageRec60;            // cleared
  DWORD dwPageRec64;            // cleared
  DWORD dwPageRec68;            // cleared
  LONG lPageRec0;               // cleared; booklet margin values
  LONG lPageRec4;               // cleared
  LONG lPageWidth;              // cleared
  LONG lPageHeight;             // cleared
  SHORT sPageKind;              // cleared; 1 portrait, 2 landscape, 0 no page record
  SHORT sSideIndicator;         // cleared
  DWORD dwDocPageCount;         // cleared
  DWORD dwPageRec24;            // page on the second half of a booklet sheet
  DWORD dwPageRec28;            // page on the first half
  DWORD dwPageRec32;            // not carried; cleared
  DWORD dwPageFlags;            // not carried; 2: first half carries a page, 1: second half

  // The core driver's services; no reference of its own.
  IPrintOemDriverPS* pOEMHelp;

  // More settings read at enable (carried unless said).
  BOOL bOutputOrderReverseForDuplex;
  BOOL bReverseOrderForFoldStitch;  // not carried
  BOOL bManualDuplexFirstPass;
  BOOL bMapManualFeedToTray1;
  BOOL bManualDuplexDialogModal;
  BOOL bManualDuplexEvenFirst;
  SHORT sOrientation;
  BOOL bManualDuplexForMedia;
  BOOL bManualDuplexUserRotate;
  BOOL bJobStorageNotified;
  WCHAR wszJobUserName[kJobUserNameUnits];
  WCHAR wszJobName[kJobNameUnits];
  WCHAR wszDocName[kDocNameUnits];
  BOOL bDeviceIsMopier;
  BOOL bSmartDuplexSinglePageJob;
  BOOL bSmartDuplexOddPageJob;
  BOOL bPosterPrinting;          // not carried
  DWORD iPosterPrintingOption;   // not carried
  BOOL bPassthrough;
  DWORD dwMediaType;
  BOOL bAlternateLetterHead;
  WCHAR wszJobUuid[kJobUuidUnits];
  BOOL bPlotvaneClass;
  BOOL bMultiPageJob;
  BOOL bSpeedMech;
  BOOL bSimplexJob;
  BOOL bLastPage;
  WCHAR wszDeviceSerial[kDeviceSerialUnits];
  DWORD dwShowPageCount;
  BYTE bPngPassthrough;          // not carried
  BOOL bPrintPreview;
  PrintPreviewApp* pPreview;
  BOOL bCaptureToFile;
  char szCaptureFile[kCaptureFileBytes];  // UTF-8, so any temporary folder can be named
  qv::config::SecurePrintSession* pSecurePrint;
  DWORD iWordState;              // 1 at enable, 2 once Word is known to print

  // The working private device mode and the pointer every reader goes through.
  OEMDevMode dmCopy;
  OEMDevMode* pDM;
  BOOL bSecurePrintAvailable;    // carried
};

static_assert(offsetof(OEMPDev, pfnCoreDDI) == 0);
static_assert(offsetof(OEMPDev, dwPageCount) == 80);
static_assert(offsetof(OEMPDev, bTextAsBlack) == 84);
static_assert(offsetof(OEMPDev, dwEndPageSetupCount) == 88);
static_assert(offsetof(OEMPDev, bWMIntegerPatternSpace) == 92);
static_assert(offsetof(OEMPDev, bInTextCapture) == 96);
static_assert(offsetof(OEMPDev, dwCapturedGlyphs) == 100);
static_assert(offsetof(OEMPDev, bGlyphIndexText) == 104);
static_assert(offsetof(OEMPDev, iJobAccountingMode) == 108);
static_assert(offsetof(OEMPDev, bAutoDuplexScaling) == 112);
static_assert(offsetof(OEMPDev, bEmulateZentrixMargins) == 116);
static_assert(offsetof(OEMPDev, bSymmetricMargins) == 120);
static_assert(offsetof(OEMPDev, lImageableWidth) == 124);
static_assert(offsetof(OEMPDev, lImageableHeight) == 128);
static_assert(offsetof(OEMPDev, lMarginX) == 132);
static_assert(offsetof(OEMPDev, lMarginY) == 136);
static_assert(offsetof(OEMPDev, lPhysOffsetX) == 140);
static_assert(offsetof(OEMPDev, lPhysOffsetY) == 144);
static_assert(offsetof(OEMPDev, iCustomRangeMin) == 148);
static_assert(offsetof(OEMPDev, iCustomRangeMax) == 152);
static_assert(offsetof(OEMPDev, iPJLEncoding) == 156);
static_assert(offsetof(OEMPDev, iSpoolDatatype) == 160);
static_assert(offsetof(OEMPDev, dwJobId) == 164);
static_assert(offsetof(OEMPDev, iTTDownloadFormat) == 168);
static_assert(offsetof(OEMPDev, dwPageNumber) == 172);
static_assert(offsetof(OEMPDev, dwPageRec56) == 176);
static_assert(offsetof(OEMPDev, dwPageRec60) == 180);
static_assert(offsetof(OEMPDev, dwPageRec64) == 184);
static_assert(offsetof(OEMPDev, dwPageRec68) == 188);
static_assert(offsetof(OEMPDev, lPageRec0) == 192);
static_assert(offsetof(OEMPDev, lPageRec4) == 196);
static_assert(offsetof(OEMPDev, lPageWidth) == 200);
static_assert(offsetof(OEMPDev, lPageHeight) == 204);
static_assert(offsetof(OEMPDev, sPageKind) == 208);
static_assert(offsetof(OEMPDev, sSideIndicator) == 210);
static_assert(offsetof(OEMPDev, dwDocPageCount) == 212);
static_assert(offsetof(OEMPDev, dwPageRec24) == 216);
static_assert(offsetof(OEMPDev, dwPageRec28) == 220);
static_assert(offsetof(OEMPDev, dwPageRec32) == 224);
static_assert(offsetof(OEMPDev, dwPageFlags) == 228);
static_assert(offsetof(OEMPDev, pOEMHelp) == 232);
static_assert(offsetof(OEMPDev, bOutputOrderReverseForDuplex) == 240);
static_assert(offsetof(OEMPDev, bReverseOrderForFoldStitch) == 244);
static_assert(offsetof(OEMPDev, bManualDuplexFirstPass) == 248);
static_assert(offsetof(OEMPDev, bMapManualFeedToTray1) == 252);
static_assert(offsetof(OEMPDev, bManualDuplexDialogModal) == 256);
static_assert(offsetof(OEMPDev, bManualDuplexEvenFirst) == 260);
static_assert(offsetof(OEMPDev, sOrientation) == 264);
static_assert(offsetof(OEMPDev, bManualDuplexForMedia) == 268);
static_assert(offsetof(OEMPDev, bManualDuplexUserRotate) == 272);
static_assert(offsetof(OEMPDev, bJobStorageNotified) == 276);
static_assert(offsetof(OEMPDev, wszJobUserName) == 280);
static_assert(offsetof(OEMPDev, wszJobName) == 314);
static_assert(offsetof(OEMPDev, wszDocName) == 348);
static_assert(offsetof(OEMPDev, bDeviceIsMopier) == 860);
static_assert(offsetof(OEMPDev, bSmartDuplexSinglePageJob) == 864);
static_assert(offsetof(OEMPDev, bSmartDuplexOddPageJob) == 868);
static_assert(offsetof(OEMPDev, bPosterPrinting) == 872);
static_assert(offsetof(OEMPDev, iPosterPrintingOption) == 876);
static_assert(offsetof(OEMPDev, bPassthrough) == 880);
static_assert(offsetof(OEMPDev, dwMediaType) == 884);
static_assert(offsetof(OEMPDev, bAlternateLetterHead) == 888);
static_assert(offsetof(OEMPDev, wszJobUuid) == 892);
static_assert(offsetof(OEMPDev, bPlotvaneClass) == 1020);
static_assert(offsetof(OEMPDev, bMultiPageJob) == 1024);
static_assert(offsetof(OEMPDev, bSpeedMech) == 1028);
static_assert(offsetof(OEMPDev, bSimplexJob) == 1032);
static_assert(offsetof(OEMPDev, bLastPage) == 1036);
static_assert(offsetof(OEMPDev, wszDeviceSerial) == 1040);
static_assert(offsetof(OEMPDev, dwShowPageCount) == 1552);
static_assert(offsetof(OEMPDev, bPngPassthrough) == 1556);
static_assert(offsetof(OEMPDev, bPrintPreview) == 1560);
static_assert(offsetof(OEMPDev, pPreview) == 1568);
static_assert(offsetof(OEMPDev, bCaptureToFile) == 1576);
static_assert(offsetof(OEMPDev, szCaptureFile) == 1580);
static_assert(offsetof(OEMPDev, pSecurePrint) == 1840);
static_assert(offsetof(OEMPDev, iWordState) == 1848);
static_assert(offsetof(OEMPDev, dmCopy) == 1852);
static_assert(offsetof(OEMPDev, pDM) == 15856);
static_assert(offsetof(OEMPDev, bSecurePrintAvailable) == 15864);
static_assert(sizeof(OEMPDev) == 15872);
