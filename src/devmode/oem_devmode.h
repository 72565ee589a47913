// OEMDevMode: the plug-in's private part of the job's device mode, in its expanded form.
//
// This is a stored format shared with the driver's settings interface and with records written
// by other installations: every offset, width and default is fixed. The record is 14000 bytes
// in memory; dwSize is 5096 (the size of the stored form, see devmode_zlib.h) in both forms.
// Texts are UTF-16 terminated inside their capacity, except appFileName (UTF-8) and formName
// (the first 16 units of the public form name, not necessarily terminated). Fields whose names
// begin with "reserved", and tagBlock, belong to the settings interface: only the defaults
// write them, every other operation preserves them byte for byte.
#pragma once

#include <cstddef>

#include "platform/win/types.h"

inline constexpr DWORD kOEMDevModeSize = 14000;       // expanded record
inline constexpr DWORD kOEMDevModeStoredSize = 5096;  // stored form, and dwSize in both forms
inline constexpr DWORD kOEMDevModeSignature = 0x51564544;        // "QVED": expanded form
inline constexpr DWORD kOEMDevModeStoredSignature = 0x51565549;  // "QVUI": stored form
inline constexpr DWORD kOEMDevModeVersion = 0x00010021;          // current layout

inline constexpr int kPageRuleCount = 30;

// One entry of the page-rules table (any entry in use makes the job spool journalled).
struct PageRule {
  WCHAR ruleText[50];
  DWORD ruleMedia;
  DWORD ruleSource;
  DWORD ruleInUse;
  DWORD ruleValue1;
  DWORD ruleValue2;
};
static_assert(offsetof(PageRule, ruleText) == 0);
static_assert(offsetof(PageRule, ruleMedia) == 100);
static_assert(offsetof(PageRule, ruleSource) == 104);
static_assert(offsetof(PageRule, ruleInUse) == 108);
static_assert(offsetof(PageRule, ruleValue1) == 112);
static_assert(offsetof(PageRule, ruleValue2) == 116);
static_assert(sizeof(PageRule) == 120);

struct OEMDevMode {
  // Header (the core driver's OEM_DMEXTRAHEADER) and device facts.
  DWORD dwSize;
  DWORD dwSignature;
  DWORD dwVersion;
  DWORD printerModel;
  DWORD colorMode;
  DWORD pdlType;
  DWORD printProcessorType;
  DWORD reserved28;
  DWORD reserved32;
  DWORD spoolPath;
  DWORD outputMode;
  DWORD reserved44;

  // Copies of public DEVMODEW fields.
  SHORT orientation;
  SHORT duplex;
  SHORT scale;
  SHORT copies;
  SHORT collate;
  SHORT ttOption;
  SHORT color;
  SHORT reserved62;
  DWORD icmMethod;
  DWORD icmIntent;
  WCHAR formName[16];
  DWORD combinedMediaEmf;
  SHORT paperSize;
  SHORT paperLength;
  SHORT paperWidth;
  SHORT reserved114;
  LONG reserved116;
  LONG reserved120;
  LONG reserved124;
  DWORD reserved128;
  DWORD reserved132;
  DWORD reserved136[12];
  DWORD grayscale;
  DWORD reserved188;
  DWORD reserved192;
  DWORD reserved196;
  DWORD reserved200;
  DWORD reserved204;
  DWORD reserved208;
  DWORD reserved212[7];
  LONG reserved240;
  DWORD reserved244;

  // Watermark, scaling and custom size.
  WCHAR wmName[256];
  WCHAR wmText[256];
  WCHAR wmFontName[256];
  LONG wmAngle;
  LONG wmFontSize;
  DWORD wmAngleMode;
  DWORD wmPattern;
  DWORD wmStyle;
  DWORD wmColorRef;
  DWORD wmColorIndex;
  DWORD wmColorRef2;
  DWORD reserved1816;
  DWORD reserved1820;
  DWORD wmEnabled;
  DWORD printOnPaper;
  LONG printOnPaperSize;
  DWORD printOnScaleToFit;
  DWORD scalePercent;
  DWORD customWidth;
  DWORD customHeight;
  DWORD wmFirstPageOnly;
  FLOAT scaleFactor;
  DWORD reserved1860;
  DWORD wmUseUserName;

  // Page layout and duplex.
  DWORD pageBorders;
  DWORD reserved1872;
  DWORD rotate180;
  DWORD reserved1880;
  DWORD mirrorImage;
  DWORD booklet;
  DWORD pagesPerSheet;
  DWORD faceUpOutput;
  DWORD flipUp;
  DWORD manualDuplex;
  DWORD reserved1908;
  DWORD reserved1912;
  DWORD reserved1916;
  DWORD faceUpOutputAlt;
  DWORD manualDuplexAllowed;

  // Job storage and secure printing.
  DWORD jobRetentionInstalled;
  DWORD reserved1932;
  DWORD usePin;
  LONG pin;
  WCHAR storeUserName[257];
  WCHAR storeJobName[257];
  DWORD jobStorageMode;
  DWORD storageRule;
  DWORD storageWithDisk[5];
  DWORD reserved3000;
  DWORD storageWithoutDisk[5];
  DWORD reserved3024;
  DWORD storageNeedsRetention;
  DWORD storageMinMemory;
  DWORD hardDiskInstalled;
  DWORD retentionInstalled;
  DWORD installedMemory;
  DWORD reserved3048;
  DWORD userNameFixed;
  DWORD customJobName;
  DWORD reserved3060;
  DWORD jobCountFrozen;
  DWORD duplicateJobCheck;
  DWORD duplicateJobAppend;
  DWORD jobNumbering;
  DWORD jobCounterNew;
  DWORD remoteQueue;
  DWORD secureOption;
  DWORD securePrint;
  DWORD reserved3096;
  LONG reserved3100;

  // Paper sources and media (a source above 1000 is a media type plus 1000 on printers that
  // combine source and media selection).
  DWORD paperASource;
  DWORD paperAMedia;
  DWORD mixedPaper;
  DWORD paperBSource;
  DWORD paperBMedia;
  DWORD reserved3124;
  LONG reserved3128;
  DWORD reserved3132;
  DWORD reserved3136;
  DWORD paperCSource;
  DWORD paperCMedia;
  DWORD paperDSource;
  DWORD paperDMedia;
  DWORD maxResolution;
  DWORD extraSource;
  DWORD reserved3164;
  DWORD reserved3168;
  DWORD reserved3172;
  DWORD reserved3176;
  DWORD reserved3180;
  DWORD reserved3184;
  WCHAR reserved3188[256];
  DWORD reserved3700;
  DWORD reserved3704;
  DWORD reserved3708;
  WCHAR reserved3712[8][64];
  DWORD metricLocale;
  DWORD reserved4740;
  DWORD reserved4744;

  // Separator page.
  DWORD separatorPage;
  DWORD separatorOption;
  DWORD separatorSource;
  DWORD separatorMedia;
  WCHAR separatorUserName[256];
  WCHAR separatorLines[5][35];
  WORD reserved5626;

  // User-interface block (carried, never read while printing).
  DWORD reserved5628;
  WCHAR reserved5632[256];
  DWORD reserved6144[11];
  DWORD reserved6188;
  DWORD reserved6192;

  // Application and user identity.
  WCHAR appDescription[32];
  WCHAR accountId[32];
  WCHAR reserved6324[32];
  WCHAR reserved6388[80];
  WCHAR reserved6548[80];
  BYTE reserved6708[512];
  WCHAR reserved7220[82];
  LONG manualDuplexOffsets[24];
  DWORD ttDownloadMode;
  LONG reserved7484;
  char appFileName[16];
  DWORD reserved7504[25];
  DWORD paperESource;
  DWORD paperEMedia;
  DWORD paperFSource;
  DWORD paperFMedia;
  DWORD paperGSource;
  DWORD paperGMedia;
  DWORD paperHSource;
  DWORD paperHMedia;
  DWORD reserved7636;
  DWORD reserved7640;
  DWORD reserved7644;
  DWORD reserved7648;
  BYTE reserved7652[8];
  DWORD appFlags;
  DWORD largePageResolution;
  DWORD rawSpooling;
  WCHAR appPath[261];
  WCHAR userName[256];
  WCHAR userDomain[256];
  WORD reserved9218;
  DWORD reserved9220;
  WORD reserved9224;
  WORD reserved9226;
  DWORD reserved9228;
  DWORD reserved9232;
  WCHAR reserved9236[256];

  // Fixed identification block: four tags, then the identifiers written by the defaults.
  BYTE tagBlock[64];
  DWORD reserved9812;
  DWORD reserved9816;
  DWORD reserved9820;
  DWORD reserved9824;

  // Image shift.
  DWORD shiftFront;
  DWORD shiftBack;
  DWORD shiftReduceToFit;
  DWORD reserved9840;
  DWORD reserved9844;
  LONG shiftFrontY;
  LONG shiftBackY;
  LONG shiftFrontX;
  LONG shiftBackX;

  // Page rules.
  PageRule pageRules[30];

  // Fold adjustment, preset and processor.
  DWORD foldAdjustUnit;
  FLOAT foldAdjust1;
  FLOAT foldAdjust2;
  DWORD reserved13476;
  WCHAR presetName[256];
  DWORD forceOwnProcessor;
  DWORD reserved13996;};

static_assert(offsetof(OEMDevMode, dwSize) == 0);
static_assert(offsetof(OEMDevMode, dwSignature) == 4);
static_assert(offsetof(OEMDevMode, dwVersion) == 8);
static_assert(offsetof(OEMDevMode, printerModel) == 12);
static_assert(offsetof(OEMDevMode, colorMode) == 16);
static_assert(offsetof(OEMDevMode, pdlType) == 20);
static_assert(offsetof(OEMDevMode, printProcessorType) == 24);
static_assert(offsetof(OEMDevMode, reserved28) == 28);
static_assert(offsetof(OEMDevMode, reserved32) == 32);
static_assert(offsetof(OEMDevMode, spoolPath) == 36);
static_assert(offsetof(OEMDevMode, outputMode) == 40);
static_assert(offsetof(OEMDevMode, reserved44) == 44);
static_assert(offsetof(OEMDevMode, orientation) == 48);
static_assert(offsetof(OEMDevMode, duplex) == 50);
static_assert(offsetof(OEMDevMode, scale) == 52);
static_assert(offsetof(OEMDevMode, copies) == 54);
static_assert(offsetof(OEMDevMode, collate) == 56);
static_assert(offsetof(OEMDevMode, ttOption) == 58);
static_assert(offsetof(OEMDevMode, color) == 60);
static_assert(offsetof(OEMDevMode, reserved62) == 62);
static_assert(offsetof(OEMDevMode, icmMethod) == 64);
static_assert(offsetof(OEMDevMode, icmIntent) == 68);
static_assert(offsetof(OEMDevMode, formName) == 72);
static_assert(offsetof(OEMDevMode, combinedMediaEmf) == 104);
static_assert(offsetof(OEMDevMode, paperSize) == 108);
static_assert(offsetof(OEMDevMode, paperLength) == 110);
static_assert(offsetof(OEMDevMode, paperWidth) == 112);
static_assert(offsetof(OEMDevMode, reserved114) == 114);
static_assert(offsetof(OEMDevMode, reserved116) == 116);
static_assert(offsetof(OEMDevMode, reserved120) == 120);
static_assert(offsetof(OEMDevMode, reserved124) == 124);
static_assert(offsetof(OEMDevMode, reserved128) == 128);
static_assert(offsetof(OEMDevMode, reserved132) == 132);
static_assert(offsetof(OEMDevMode, reserved136) == 136);
static_assert(offsetof(OEMDevMode, grayscale) == 184);
static_assert(offsetof(OEMDevMode, reserved188) == 188);
static_assert(offsetof(OEMDevMode, reserved192) == 192);
static_assert(offsetof(OEMDevMode, reserved196) == 196);
static_assert(offsetof(OEMDevMode, reserved200) == 200);
static_assert(offsetof(OEMDevMode, reserved204) == 204);
static_assert(offsetof(OEMDevMode, reserved208) == 208);
static_assert(offsetof(OEMDevMode, reserved212) == 212);
static_assert(offsetof(OEMDevMode, reserved240) == 240);
static_assert(offsetof(OEMDevMode, reserved244) == 244);
static_assert(offsetof(OEMDevMode, wmName) == 248);
static_assert(offsetof(OEMDevMode, wmText) == 760);
static_assert(offsetof(OEMDevMode, wmFontName) == 1272);
static_assert(offsetof(OEMDevMode, wmAngle) == 1784);
static_assert(offsetof(OEMDevMode, wmFontSize) == 1788);
static_assert(offsetof(OEMDevMode, wmAngleMode) == 1792);
static_assert(offsetof(OEMDevMode, wmPattern) == 1796);
static_assert(offsetof(OEMDevMode, wmStyle) == 1800);
static_assert(offsetof(OEMDevMode, wmColorRef) == 1804);
static_assert(offsetof(OEMDevMode, wmColorIndex) == 1808);
static_assert(offsetof(OEMDevMode, wmColorRef2) == 1812);
static_assert(offsetof(OEMDevMode, reserved1816) == 1816);
static_assert(offsetof(OEMDevMode, reserved1820) == 1820);
static_assert(offsetof(OEMDevMode, wmEnabled) == 1824);
static_assert(offsetof(OEMDevMode, printOnPaper) == 1828);
static_assert(offsetof(OEMDevMode, printOnPaperSize) == 1832);
static_assert(offsetof(OEMDevMode, printOnScaleToFit) == 1836);
static_assert(offsetof(OEMDevMode, scalePercent) == 1840);
static_assert(offsetof(OEMDevMode, customWidth) == 1844);
static_assert(offsetof(OEMDevMode, customHeight) == 1848);
static_assert(offsetof(OEMDevMode, wmFirstPageOnly) == 1852);
static_assert(offsetof(OEMDevMode, scaleFactor) == 1856);
static_assert(offsetof(OEMDevMode, reserved1860) == 1860);
static_assert(offsetof(OEMDevMode, wmUseUserName) == 1864);
static_assert(offsetof(OEMDevMode, pageBorders) == 1868);
static_assert(offsetof(OEMDevMode, reserved1872) == 1872);
static_assert(offsetof(OEMDevMode, rotate180) == 1876);
static_assert(offsetof(OEMDevMode, reserved1880) == 1880);
static_assert(offsetof(OEMDevMode, mirrorImage) == 1884);
static_assert(offsetof(OEMDevMode, booklet) == 1888);
static_assert(offsetof(OEMDevMode, pagesPerSheet) == 1892);
static_assert(offsetof(OEMDevMode, faceUpOutput) == 1896);
static_assert(offsetof(OEMDevMode, flipUp) == 1900);
static_assert(offsetof(OEMDevMode, manualDuplex) == 1904);
static_assert(offsetof(OEMDevMode, reserved1908) == 1908);
static_assert(offsetof(OEMDevMode, reserved1912) == 1912);
static_assert(offsetof(OEMDevMode, reserved1916) == 1916);
static_assert(offsetof(OEMDevMode, faceUpOutputAlt) == 1920);
static_assert(offsetof(OEMDevMode, manualDuplexAllowed) == 1924);
static_assert(offsetof(OEMDevMode, jobRetentionInstalled) == 1928);
static_assert(offsetof(OEMDevMode, reserved1932) == 1932);
static_assert(offsetof(OEMDevMode, usePin) == 1936);
static_assert(offsetof(OEMDevMode, pin) == 1940);
static_assert(offsetof(OEMDevMode, storeUserName) == 1944);
static_assert(offsetof(OEMDevMode, storeJobName) == 2458);
static_assert(offsetof(OEMDevMode, jobStorageMode) == 2972);
static_assert(offsetof(OEMDevMode, storageRule) == 2976);
static_assert(offsetof(OEMDevMode, storageWithDisk) == 2980);
static_assert(offsetof(OEMDevMode, reserved3000) == 3000);
static_assert(offsetof(OEMDevMode, storageWithoutDisk) == 3004);
static_assert(offsetof(OEMDevMode, reserved3024) == 3024);
static_assert(offsetof(OEMDevMode, storageNeedsRetention) == 3028);
static_assert(offsetof(OEMDevMode, storageMinMemory) == 3032);
static_assert(offsetof(OEMDevMode, hardDiskInstalled) == 3036);
static_assert(offsetof(OEMDevMode, retentionInstalled) == 3040);
static_assert(offsetof(OEMDevMode, installedMemory) == 3044);
static_assert(offsetof(OEMDevMode, reserved3048) == 3048);
static_assert(offsetof(OEMDevMode, userNameFixed) == 3052);
static_assert(offsetof(OEMDevMode, customJobName) == 3056);
static_assert(offsetof(OEMDevMode, reserved3060) == 3060);
static_assert(offsetof(OEMDevMode, jobCountFrozen) == 3064);
static_assert(offsetof(OEMDevMode, duplicateJobCheck) == 3068);
static_assert(offsetof(OEMDevMode, duplicateJobAppend) == 3072);
static_assert(offsetof(OEMDevMode, jobNumbering) == 3076);
static_assert(offsetof(OEMDevMode, jobCounterNew) == 3080);
static_assert(offsetof(OEMDevMode, remoteQueue) == 3084);
static_assert(offsetof(OEMDevMode, secureOption) == 3088);
static_assert(offsetof(OEMDevMode, securePrint) == 3092);
static_assert(offsetof(OEMDevMode, reserved3096) == 3096);
static_assert(offsetof(OEMDevMode, reserved3100) == 3100);
static_assert(offsetof(OEMDevMode, paperASource) == 3104);
static_assert(offsetof(OEMDevMode, paperAMedia) == 3108);
static_assert(offsetof(OEMDevMode, mixedPaper) == 3112);
static_assert(offsetof(OEMDevMode, paperBSource) == 3116);
static_assert(offsetof(OEMDevMode, paperBMedia) == 3120);
static_assert(offsetof(OEMDevMode, reserved3124) == 3124);
static_assert(offsetof(OEMDevMode, reserved3128) == 3128);
static_assert(offsetof(OEMDevMode, reserved3132) == 3132);
static_assert(offsetof(OEMDevMode, reserved3136) == 3136);
static_assert(offsetof(OEMDevMode, paperCSource) == 3140);
static_assert(offsetof(OEMDevMode, paperCMedia) == 3144);
static_assert(offsetof(OEMDevMode, paperDSource) == 3148);
static_assert(offsetof(OEMDevMode, paperDMedia) == 3152);
static_assert(offsetof(OEMDevMode, maxResolution) == 3156);
static_assert(offsetof(OEMDevMode, extraSource) == 3160);
static_assert(offsetof(OEMDevMode, reserved3164) == 3164);
static_assert(offsetof(OEMDevMode, reserved3168) == 3168);
static_assert(offsetof(OEMDevMode, reserved3172) == 3172);
static_assert(offsetof(OEMDevMode, reserved3176) == 3176);
static_assert(offsetof(OEMDevMode, reserved3180) == 3180);
static_assert(offsetof(OEMDevMode, reserved3184) == 3184);
static_assert(offsetof(OEMDevMode, reserved3188) == 3188);
static_assert(offsetof(OEMDevMode, reserved3700) == 3700);
static_assert(offsetof(OEMDevMode, reserved3704) == 3704);
static_assert(offsetof(OEMDevMode, reserved3708) == 3708);
static_assert(offsetof(OEMDevMode, reserved3712) == 3712);
static_assert(offsetof(OEMDevMode, metricLocale) == 4736);
static_assert(offsetof(OEMDevMode, reserved4740) == 4740);
static_assert(offsetof(OEMDevMode, reserved4744) == 4744);
static_assert(offsetof(OEMDevMode, separatorPage) == 4748);
static_assert(offsetof(OEMDevMode, separatorOption) == 4752);
static_assert(offsetof(OEMDevMode, separatorSource) == 4756);
static_assert(offsetof(OEMDevMode, separatorMedia) == 4760);
static_assert(offsetof(OEMDevMode, separatorUserName) == 4764);
static_assert(offsetof(OEMDevMode, separatorLines) == 5276);
static_assert(offsetof(OEMDevMode, reserved5626) == 5626);
static_assert(offsetof(OEMDevMode, reserved5628) == 5628);
static_assert(offsetof(OEMDevMode, reserved5632) == 5632);
static_assert(offsetof(OEMDevMode, reserved6144) == 6144);
static_assert(offsetof(OEMDevMode, reserved6188) == 6188);
static_assert(offsetof(OEMDevMode, reserved6192) == 6192);
static_assert(offsetof(OEMDevMode, appDescription) == 6196);
static_assert(offsetof(OEMDevMode, accountId) == 6260);
static_assert(offsetof(OEMDevMode, reserved6324) == 6324);
static_assert(offsetof(OEMDevMode, reserved6388) == 6388);
static_assert(offsetof(OEMDevMode, reserved6548) == 6548);
static_assert(offsetof(OEMDevMode, reserved6708) == 6708);
static_assert(offsetof(OEMDevMode, reserved7220) == 7220);
static_assert(offsetof(OEMDevMode, manualDuplexOffsets) == 7384);
static_assert(offsetof(OEMDevMode, ttDownloadMode) == 7480);
static_assert(offsetof(OEMDevMode, reserved7484) == 7484);
static_assert(offsetof(OEMDevMode, appFileName) == 7488);
static_assert(offsetof(OEMDevMode, reserved7504) == 7504);
static_assert(offsetof(OEMDevMode, paperESource) == 7604);
static_assert(offsetof(OEMDevMode, paperEMedia) == 7608);
static_assert(offsetof(OEMDevMode, paperFSource) == 7612);
static_assert(offsetof(OEMDevMode, paperFMedia) == 7616);
static_assert(offsetof(OEMDevMode, paperGSource) == 7620);
static_assert(offsetof(OEMDevMode, paperGMedia) == 7624);
static_assert(offsetof(OEMDevMode, paperHSource) == 7628);
static_assert(offsetof(OEMDevMode, paperHMedia) == 7632);
static_assert(offsetof(OEMDevMode, reserved7636) == 7636);
static_assert(offsetof(OEMDevMode, reserved7640) == 7640);
static_assert(offsetof(OEMDevMode, reserved7644) == 7644);
static_assert(offsetof(OEMDevMode, reserved7648) == 7648);
static_assert(offsetof(OEMDevMode, reserved7652) == 7652);
static_assert(offsetof(OEMDevMode, appFlags) == 7660);
static_assert(offsetof(OEMDevMode, largePageResolution) == 7664);
static_assert(offsetof(OEMDevMode, rawSpooling) == 7668);
static_assert(offsetof(OEMDevMode, appPath) == 7672);
static_assert(offsetof(OEMDevMode, userName) == 8194);
static_assert(offsetof(OEMDevMode, userDomain) == 8706);
static_assert(offsetof(OEMDevMode, reserved9218) == 9218);
static_assert(offsetof(OEMDevMode, reserved9220) == 9220);
static_assert(offsetof(OEMDevMode, reserved9224) == 9224);
static_assert(offsetof(OEMDevMode, reserved9226) == 9226);
static_assert(offsetof(OEMDevMode, reserved9228) == 9228);
static_assert(offsetof(OEMDevMode, reserved9232) == 9232);
static_assert(offsetof(OEMDevMode, reserved9236) == 9236);
static_assert(offsetof(OEMDevMode, tagBlock) == 9748);
static_assert(offsetof(OEMDevMode, reserved9812) == 9812);
static_assert(offsetof(OEMDevMode, reserved9816) == 9816);
static_assert(offsetof(OEMDevMode, reserved9820) == 9820);
static_assert(offsetof(OEMDevMode, reserved9824) == 9824);
static_assert(offsetof(OEMDevMode, shiftFront) == 9828);
static_assert(offsetof(OEMDevMode, shiftBack) == 9832);
static_assert(offsetof(OEMDevMode, shiftReduceToFit) == 9836);
static_assert(offsetof(OEMDevMode, reserved9840) == 9840);
static_assert(offsetof(OEMDevMode, reserved9844) == 9844);
static_assert(offsetof(OEMDevMode, shiftFrontY) == 9848);
static_assert(offsetof(OEMDevMode, shiftBackY) == 9852);
static_assert(offsetof(OEMDevMode, shiftFrontX) == 9856);
static_assert(offsetof(OEMDevMode, shiftBackX) == 9860);
static_assert(offsetof(OEMDevMode, pageRules) == 9864);
static_assert(offsetof(OEMDevMode, foldAdjustUnit) == 13464);
static_assert(offsetof(OEMDevMode, foldAdjust1) == 13468);
static_assert(offsetof(OEMDevMode, foldAdjust2) == 13472);
static_assert(offsetof(OEMDevMode, reserved13476) == 13476);
static_assert(offsetof(OEMDevMode, presetName) == 13480);
static_assert(offsetof(OEMDevMode, forceOwnProcessor) == 13992);
static_assert(offsetof(OEMDevMode, reserved13996) == 13996);static_assert(sizeof(OEMDevMode) == kOEMDevModeSize);
