// Where the fields of the current OEMDevMode lie in each older layout of the record. The older
// layouts hold the same fields in the same order, with fewer fields in a few places; every
// converter copies block by block from these positions to the current ones.
#pragma once

#include "platform/win/types.h"

namespace qv::devmode {

struct OlderLayout {
  DWORD version;
  // Bytes the record must have: the end of the last field a converter reads.
  DWORD minimumLength;
  DWORD optionBlock, optionBlockSize;  // reserved128 .. reserved244 (with grayscale)
  DWORD watermarkBlock, watermarkBlockSize;  // wmName .. wmUseUserName
  DWORD layoutBlock;                   // pageBorders .. manualDuplexAllowed, 60 bytes
  DWORD jobStorageBlock;               // jobRetentionInstalled .. before secureOption, 1160 bytes
  DWORD paperBlock;                    // paperASource .. reserved4744, 1644 bytes
  DWORD separatorBlock;                // separatorPage .. reserved5626, 880 bytes
  DWORD block5628;                     // reserved5628 .. reserved6192, 568 bytes
  DWORD userBlock;                     // appDescription .. reserved6548, 512 bytes
  DWORD reserved7220;                  // text of 82 units
  DWORD manualDuplexOffsets;           // 96 bytes
  DWORD ttDownloadMode;                // ttDownloadMode, reserved7484
  DWORD appFileName;                   // narrow text of 15
  DWORD reserved7504;                  // 100 bytes
  DWORD paperESource;                  // paperESource .. reserved7648, 12 values
  DWORD appFlags;                      // appFlags, largePageResolution, rawSpooling
  DWORD appPath, appPathUnits;
  DWORD userName;                      // text of 256
  DWORD userDomain;                    // text of 256
  DWORD reserved9220;                  // u32
  DWORD reserved9226;                  // u16
  DWORD reserved9228;                  // reserved9228, reserved9232
  DWORD reserved9236;                  // text of 256
  DWORD tagBlock;                      // 64 bytes
  DWORD block9812;                     // reserved9812 .. reserved9824, 16 bytes
  DWORD imageShiftBlock;               // shiftFront .. shiftBackX, 36 bytes
  DWORD pageRules, pageRuleCount;
  DWORD foldAdjust;                    // foldAdjustUnit, foldAdjust1, foldAdjust2
  DWORD reserved13476;
  DWORD presetName;                    // text of 256
  DWORD forceOwnProcessor;             // 0: the layout has none
};

// Fields at the same place in every layout.
inline constexpr DWORD kOlderPrinterModel = 12;         // printerModel, colorMode
inline constexpr DWORD kOlderPrintProcessorType = 24;   // printProcessorType .. reserved44
inline constexpr DWORD kOlderPublicCopies = 48;         // orientation .. reserved114, 68 bytes
inline constexpr DWORD kOlderDuplex = 50;
inline constexpr DWORD kOlderReserved116 = 116;         // reserved116 .. reserved124

// The layout of an older version, or null for a version without converter.
const OlderLayout* FindOlderLayout(DWORD version);

}  // namespace qv::devmode
