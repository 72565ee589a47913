// The job settings record that private escape 3880 hands to a caller outside the driver: the
// current job's settings in one 11636-byte block, little-endian. It is a wire format: every
// offset below is binding, and bytes that no field names are never written (they keep what
// the caller's buffer held).
#pragma once

#include <cstddef>

#include "devmode/oem_devmode.h"
#include "device_state/oem_pdev.h"
#include "platform/ddk/driver_objects.h"
#include "platform/win/types.h"

namespace qv::config {

inline constexpr DWORD kJobSettingsRecordSize = 11636;
inline constexpr int kJobSettingsTextUnits = 256;

struct JobSettingsPageRule {
  WCHAR text[50];  // at most 49 units, terminated
  DWORD values[5];
};
static_assert(sizeof(JobSettingsPageRule) == 120);

#pragma pack(push, 4)
struct JobSettingsRecord {
  DWORD pdlType;
  DWORD pageBorders;
  DWORD reserved1872;
  DWORD rotate180;
  DWORD booklet;
  DWORD printOnPaper;
  LONG printOnPaperSize;
  DWORD printOnScaleToFit;
  DWORD reportedScale;  // 100 for PostScript, else scalePercent
  LONG iCustomRangeMin;
  LONG iCustomRangeMax;
  DWORD wmEnabled;
  DWORD wmFirstPageOnly;
  LONG iTTDownloadFormat;
  WCHAR wmName[kJobSettingsTextUnits];
  WCHAR wmText[kJobSettingsTextUnits];
  WCHAR wmFontName[kJobSettingsTextUnits];
  LONG wmAngle;
  LONG wmFontSize;
  DWORD wmAngleMode;
  DWORD wmPattern;
  DWORD wmStyle;
  DWORD wmColorRef;
  DWORD wmColorIndex;
  DWORD wmColorRef2;
  DWORD mixedPaper;
  DWORD paperBSource;
  DWORD paperBMedia;
  DWORD reserved3124;
  DWORD paperCSource;
  DWORD paperCMedia;
  DWORD paperDSource;
  DWORD paperDMedia;
  DWORD bAutoDuplexScaling;
  DWORD bEmulateZentrixMargins;
  DWORD bSymmetricMargins;
  DWORD zero1668;
  DWORD manualDuplex;
  DWORD faceUpOutput;
  DWORD flipUp;
  DWORD reserved1916;
  DWORD faceUpOutputAlt;
  DWORD bManualDuplexEvenFirst;
  DWORD bManualDuplexDialogModal;
  DWORD bMapManualFeedToTray1;
  DWORD reserved1908;
  DWORD reserved1912;
  DWORD bOutputOrderReverseForDuplex;
  DWORD bReverseOrderForFoldStitch;
  DWORD bDeviceIsMopier;
  BYTE unwritten1724[4];
  DWORD bSmartDuplexSinglePageJob;
  DWORD bSmartDuplexOddPageJob;
  BYTE unwritten1736[8];
  LONG minusOne1744;
  BYTE unwritten1748[8];
  DWORD bPosterPrinting;
  DWORD iPosterPrintingOption;
  DWORD reserved7504[25];
  BYTE unwritten1864[4];
  DWORD zero1868;
  BYTE unwritten1872[48];
  DWORD paperESource;
  DWORD paperEMedia;
  DWORD paperFSource;
  DWORD paperFMedia;
  DWORD reserved7640;
  DWORD separatorPage;
  DWORD separatorOption;
  SYSTEMTIME localTime;
  WCHAR appFileName[kJobSettingsTextUnits];
  DWORD separatorSource;
  DWORD separatorMedia;
  WCHAR separatorLine1[kJobSettingsTextUnits];
  WCHAR separatorUserName[kJobSettingsTextUnits];
  WCHAR separatorLine2[kJobSettingsTextUnits];
  WCHAR separatorLine3[kJobSettingsTextUnits];
  WCHAR separatorLine4[kJobSettingsTextUnits];
  WCHAR separatorLine5[kJobSettingsTextUnits];
  DWORD mixedPaperDiffers;
  DWORD reserved3704;
  DWORD reserved3708;
  DWORD bAlternateLetterHead;
  DWORD reserved7648;
  DWORD bSimplexJob;
  DWORD bSpeedMech;
  BYTE unwritten5584[8];
  DWORD zero5592;
  BYTE unwritten5596[2344];
  DWORD zero7940[16];
  DWORD scalePercent;
  DWORD bPlotvaneClass;
  DWORD zero8012[4];
  BYTE unwritten8028[4];
  JobSettingsPageRule pageRules[kPageRuleCount];
  BYTE unwritten11632[4];
};
#pragma pack(pop)

static_assert(offsetof(JobSettingsRecord, pdlType) == 0);
static_assert(offsetof(JobSettingsRecord, pageBorders) == 4);
static_assert(offsetof(JobSettingsRecord, reserved1872) == 8);
static_assert(offsetof(JobSettingsRecord, rotate180) == 12);
static_assert(offsetof(JobSettingsRecord, booklet) == 16);
static_assert(offsetof(JobSettingsRecord, printOnPaper) == 20);
static_assert(offsetof(JobSettingsRecord, printOnPaperSize) == 24);
static_assert(offsetof(JobSettingsRecord, printOnScaleToFit) == 28);
static_assert(offsetof(JobSettingsRecord, reportedScale) == 32);
static_assert(offsetof(JobSettingsRecord, iCustomRangeMin) == 36);
static_assert(offsetof(JobSettingsRecord, iCustomRangeMax) == 40);
static_assert(offsetof(JobSettingsRecord, wmEnabled) == 44);
static_assert(offsetof(JobSettingsRecord, wmFirstPageOnly) == 48);
static_assert(offsetof(JobSettingsRecord, iTTDownloadFormat) == 52);
static_assert(offsetof(JobSettingsRecord, wmName) == 56);
static_assert(offsetof(JobSettingsRecord, wmText) == 568);
static_assert(offsetof(JobSettingsRecord, wmFontName) == 1080);
static_assert(offsetof(JobSettingsRecord, wmAngle) == 1592);
static_assert(offsetof(JobSettingsRecord, wmFontSize) == 1596);
static_assert(offsetof(JobSettingsRecord, wmAngleMode) == 1600);
static_assert(offsetof(JobSettingsRecord, wmPattern) == 1604);
static_assert(offsetof(JobSettingsRecord, wmStyle) == 1608);
static_assert(offsetof(JobSettingsRecord, wmColorRef) == 1612);
static_assert(offsetof(JobSettingsRecord, wmColorIndex) == 1616);
static_assert(offsetof(JobSettingsRecord, wmColorRef2) == 1620);
static_assert(offsetof(JobSettingsRecord, mixedPaper) == 1624);
static_assert(offsetof(JobSettingsRecord, paperBSource) == 1628);
static_assert(offsetof(JobSettingsRecord, paperBMedia) == 1632);
static_assert(offsetof(JobSettingsRecord, reserved3124) == 1636);
static_assert(offsetof(JobSettingsRecord, paperCSource) == 1640);
static_assert(offsetof(JobSettingsRecord, paperCMedia) == 1644);
static_assert(offsetof(JobSettingsRecord, paperDSource) == 1648);
static_assert(offsetof(JobSettingsRecord, paperDMedia) == 1652);
static_assert(offsetof(JobSettingsRecord, bAutoDuplexScaling) == 1656);
static_assert(offsetof(JobSettingsRecord, bEmulateZentrixMargins) == 1660);
static_assert(offsetof(JobSettingsRecord, bSymmetricMargins) == 1664);
static_assert(offsetof(JobSettingsRecord, zero1668) == 1668);
static_assert(offsetof(JobSettingsRecord, manualDuplex) == 1672);
static_assert(offsetof(JobSettingsRecord, faceUpOutput) == 1676);
static_assert(offsetof(JobSettingsRecord, flipUp) == 1680);
static_assert(offsetof(JobSettingsRecord, reserved1916) == 1684);
static_assert(offsetof(JobSettingsRecord, faceUpOutputAlt) == 1688);
static_assert(offsetof(JobSettingsRecord, bManualDuplexEvenFirst) == 1692);
static_assert(offsetof(JobSettingsRecord, bManualDuplexDialogModal) == 1696);
static_assert(offsetof(JobSettingsRecord, bMapManualFeedToTray1) == 1700);
static_assert(offsetof(JobSettingsRecord, reserved1908) == 1704);
static_assert(offsetof(JobSettingsRecord, reserved1912) == 1708);
static_assert(offsetof(JobSettingsRecord, bOutputOrderReverseForDuplex) == 1712);
static_assert(offsetof(JobSettingsRecord, bReverseOrderForFoldStitch) == 1716);
static_assert(offsetof(JobSettingsRecord, bDeviceIsMopier) == 1720);
static_assert(offsetof(JobSettingsRecord, bSmartDuplexSinglePageJob) == 1728);
static_assert(offsetof(JobSettingsRecord, bSmartDuplexOddPageJob) == 1732);
static_assert(offsetof(JobSettingsRecord, minusOne1744) == 1744);
static_assert(offsetof(JobSettingsRecord, bPosterPrinting) == 1756);
static_assert(offsetof(JobSettingsRecord, iPosterPrintingOption) == 1760);
static_assert(offsetof(JobSettingsRecord, reserved7504) == 1764);
static_assert(offsetof(JobSettingsRecord, zero1868) == 1868);
static_assert(offsetof(JobSettingsRecord, paperESource) == 1920);
static_assert(offsetof(JobSettingsRecord, paperEMedia) == 1924);
static_assert(offsetof(JobSettingsRecord, paperFSource) == 1928);
static_assert(offsetof(JobSettingsRecord, paperFMedia) == 1932);
static_assert(offsetof(JobSettingsRecord, reserved7640) == 1936);
static_assert(offsetof(JobSettingsRecord, separatorPage) == 1940);
static_assert(offsetof(JobSettingsRecord, separatorOption) == 1944);
static_assert(offsetof(JobSettingsRecord, localTime) == 1948);
static_assert(offsetof(JobSettingsRecord, appFileName) == 1964);
static_assert(offsetof(JobSettingsRecord, separatorSource) == 2476);
static_assert(offsetof(JobSettingsRecord, separatorMedia) == 2480);
static_assert(offsetof(JobSettingsRecord, separatorLine1) == 2484);
static_assert(offsetof(JobSettingsRecord, separatorUserName) == 2996);
static_assert(offsetof(JobSettingsRecord, separatorLine2) == 3508);
static_assert(offsetof(JobSettingsRecord, separatorLine3) == 4020);
static_assert(offsetof(JobSettingsRecord, separatorLine4) == 4532);
static_assert(offsetof(JobSettingsRecord, separatorLine5) == 5044);
static_assert(offsetof(JobSettingsRecord, mixedPaperDiffers) == 5556);
static_assert(offsetof(JobSettingsRecord, reserved3704) == 5560);
static_assert(offsetof(JobSettingsRecord, reserved3708) == 5564);
static_assert(offsetof(JobSettingsRecord, bAlternateLetterHead) == 5568);
static_assert(offsetof(JobSettingsRecord, reserved7648) == 5572);
static_assert(offsetof(JobSettingsRecord, bSimplexJob) == 5576);
static_assert(offsetof(JobSettingsRecord, bSpeedMech) == 5580);
static_assert(offsetof(JobSettingsRecord, zero5592) == 5592);
static_assert(offsetof(JobSettingsRecord, zero7940) == 7940);
static_assert(offsetof(JobSettingsRecord, scalePercent) == 8004);
static_assert(offsetof(JobSettingsRecord, bPlotvaneClass) == 8008);
static_assert(offsetof(JobSettingsRecord, zero8012) == 8012);
static_assert(offsetof(JobSettingsRecord, pageRules) == 8032);
static_assert(sizeof(JobSettingsRecord) == kJobSettingsRecordSize);

// Writes 11636 into *recordSize and the record into output (at least 11636 bytes, any
// alignment). Without a devmode: last error ERROR_INVALID_DATA and nothing written. The
// printer description's "StapleLocation" is asked through the device for the fold-and-stitch
// order.
void FillJobSettingsRecord(DWORD* recordSize, BYTE* output, DEVOBJ* pdevobj, const OEMPDev* pdev,
                           const OEMDevMode* devMode);

}  // namespace qv::config
