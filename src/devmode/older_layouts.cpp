#include "devmode/older_layouts.h"

namespace qv::devmode {

namespace {

// Versions 0x00010014 to 0x00010016 lack 8 bytes of the option block and wmUseUserName;
// 0x00010014 also has a shorter appPath and no forceOwnProcessor. 0x00010017 and 0x00010018
// lack 4 bytes of the option block. Up to 0x00010019 the 16 bytes from secureOption are
// missing, and up to 0x00010018 the 30th page rule. 0x00010020 lacks only those 16 bytes.
constexpr OlderLayout kVer14 = {
    .version = 0x00010014, .minimumLength = 13840,
    .optionBlock = 128, .optionBlockSize = 112, .watermarkBlock = 240, .watermarkBlockSize = 1616,
    .layoutBlock = 1856, .jobStorageBlock = 1916, .paperBlock = 3076, .separatorBlock = 4720, .block5628 = 5600,
    .userBlock = 6168, .reserved7220 = 7192, .manualDuplexOffsets = 7356, .ttDownloadMode = 7452,
    .appFileName = 7460, .reserved7504 = 7476, .paperESource = 7576, .appFlags = 7632,
    .appPath = 7644, .appPathUnits = 260, .userName = 8164, .userDomain = 8676,
    .reserved9220 = 9188, .reserved9226 = 9194, .reserved9228 = 9196, .reserved9236 = 9204,
    .tagBlock = 9716, .block9812 = 9780, .imageShiftBlock = 9796, .pageRules = 9832, .pageRuleCount = 29,
    .foldAdjust = 13312, .reserved13476 = 13324, .presetName = 13328, .forceOwnProcessor = 0};

constexpr OlderLayout kVer15 = {
    .version = 0x00010015, .minimumLength = 13848,
    .optionBlock = 128, .optionBlockSize = 112, .watermarkBlock = 240, .watermarkBlockSize = 1616,
    .layoutBlock = 1856, .jobStorageBlock = 1916, .paperBlock = 3076, .separatorBlock = 4720, .block5628 = 5600,
    .userBlock = 6168, .reserved7220 = 7192, .manualDuplexOffsets = 7356, .ttDownloadMode = 7452,
    .appFileName = 7460, .reserved7504 = 7476, .paperESource = 7576, .appFlags = 7632,
    .appPath = 7644, .appPathUnits = 261, .userName = 8166, .userDomain = 8678,
    .reserved9220 = 9192, .reserved9226 = 9198, .reserved9228 = 9200, .reserved9236 = 9208,
    .tagBlock = 9720, .block9812 = 9784, .imageShiftBlock = 9800, .pageRules = 9836, .pageRuleCount = 29,
    .foldAdjust = 13316, .reserved13476 = 13328, .presetName = 13332, .forceOwnProcessor = 13844};

constexpr OlderLayout WithVersion(OlderLayout layout, DWORD version) {
  layout.version = version;
  return layout;
}

constexpr OlderLayout kVer16 = WithVersion(kVer15, 0x00010016);

constexpr OlderLayout kVer17 = {
    .version = 0x00010017, .minimumLength = 13856,
    .optionBlock = 128, .optionBlockSize = 116, .watermarkBlock = 244, .watermarkBlockSize = 1620,
    .layoutBlock = 1864, .jobStorageBlock = 1924, .paperBlock = 3084, .separatorBlock = 4728, .block5628 = 5608,
    .userBlock = 6176, .reserved7220 = 7200, .manualDuplexOffsets = 7364, .ttDownloadMode = 7460,
    .appFileName = 7468, .reserved7504 = 7484, .paperESource = 7584, .appFlags = 7640,
    .appPath = 7652, .appPathUnits = 261, .userName = 8174, .userDomain = 8686,
    .reserved9220 = 9200, .reserved9226 = 9206, .reserved9228 = 9208, .reserved9236 = 9216,
    .tagBlock = 9728, .block9812 = 9792, .imageShiftBlock = 9808, .pageRules = 9844, .pageRuleCount = 29,
    .foldAdjust = 13324, .reserved13476 = 13336, .presetName = 13340, .forceOwnProcessor = 13852};

constexpr OlderLayout kVer18 = WithVersion(kVer17, 0x00010018);

constexpr OlderLayout kVer19 = [] {
  OlderLayout l = WithVersion(kVer17, 0x00010019);
  l.minimumLength = 13976;
  l.pageRuleCount = 30;
  l.foldAdjust = 13444;
  l.reserved13476 = 13456;
  l.presetName = 13460;
  l.forceOwnProcessor = 13972;
  return l;
}();

constexpr OlderLayout kVer20 = {
    .version = 0x00010020, .minimumLength = 13980,
    .optionBlock = 128, .optionBlockSize = 120, .watermarkBlock = 248, .watermarkBlockSize = 1620,
    .layoutBlock = 1868, .jobStorageBlock = 1928, .paperBlock = 3088, .separatorBlock = 4732, .block5628 = 5612,
    .userBlock = 6180, .reserved7220 = 7204, .manualDuplexOffsets = 7368, .ttDownloadMode = 7464,
    .appFileName = 7472, .reserved7504 = 7488, .paperESource = 7588, .appFlags = 7644,
    .appPath = 7656, .appPathUnits = 261, .userName = 8178, .userDomain = 8690,
    .reserved9220 = 9204, .reserved9226 = 9210, .reserved9228 = 9212, .reserved9236 = 9220,
    .tagBlock = 9732, .block9812 = 9796, .imageShiftBlock = 9812, .pageRules = 9848, .pageRuleCount = 30,
    .foldAdjust = 13448, .reserved13476 = 13460, .presetName = 13464, .forceOwnProcessor = 13976};

constexpr const OlderLayout* kLayouts[] = {&kVer14, &kVer15, &kVer16, &kVer17, &kVer18, &kVer19, &kVer20};

}  // namespace

const OlderLayout* FindOlderLayout(DWORD version) {
  for (const OlderLayout* layout : kLayouts) {
    if (layout->version == version) return layout;
  }
  return nullptr;
}

}  // namespace qv::devmode
