#include "devmode/convert_devmode.h"

#include <cstring>
#include <new>

#include "devmode/record_bytes.h"
#include "devmode/text_copy.h"

using qv::devmode::CopyText;
using qv::devmode::OlderLayout;
using qv::devmode::ReadDword;

namespace {

BYTE* At(OEMDevMode* target, std::size_t offset) { return reinterpret_cast<BYTE*>(target) + offset; }

void CopyBytes(OEMDevMode* target, std::size_t targetOffset, const BYTE* from, std::size_t size) {
  std::memcpy(At(target, targetOffset), from, size);
}

constexpr DWORD kLayoutBlockSize = 60;
constexpr DWORD kJobStorageBlockSize = offsetof(OEMDevMode, secureOption) - offsetof(OEMDevMode, jobRetentionInstalled);
constexpr DWORD kPaperBlockSize = offsetof(OEMDevMode, separatorPage) - offsetof(OEMDevMode, paperASource);
constexpr DWORD kSeparatorBlockSize = offsetof(OEMDevMode, reserved5628) - offsetof(OEMDevMode, separatorPage);
constexpr DWORD kBlock5628Size = offsetof(OEMDevMode, appDescription) - offsetof(OEMDevMode, reserved5628);
constexpr DWORD kUserBlockSize = offsetof(OEMDevMode, reserved6708) - offsetof(OEMDevMode, appDescription);
constexpr DWORD kPublicCopiesSize = offsetof(OEMDevMode, reserved116) - offsetof(OEMDevMode, orientation);
constexpr DWORD kImageShiftSize = offsetof(OEMDevMode, pageRules) - offsetof(OEMDevMode, shiftFront);
static_assert(kJobStorageBlockSize == 1160 && kPaperBlockSize == 1644 && kSeparatorBlockSize == 880);
static_assert(kBlock5628Size == 568 && kUserBlockSize == 512 && kPublicCopiesSize == 68 && kImageShiftSize == 36);
static_assert(offsetof(OEMDevMode, manualDuplexAllowed) + 4 - offsetof(OEMDevMode, pageBorders) == kLayoutBlockSize);

}  // namespace

bool ConvertOEMDevModeBlocks::VersionMatches(const BYTE* source) const {
  const DWORD version = ReadDword(source, offsetof(OEMDevMode, dwVersion));
  return version == sourceVersion && version == classVersion;
}

bool ConvertOEMDevModeBlocks::Convert(const BYTE* source, DWORD sourceLength, const DEVMODEW* publicDM,
                                      OEMDevMode* target) {
  if (!source || !publicDM || !target) return Fail("missing source, public device mode or target", 0);
  if (sourceLength < sizeof(OEM_DMEXTRAHEADER)) return Fail("record shorter than its header", 0);
  if (!VersionMatches(source)) return Fail("dwVersion is not the converter's version", offsetof(OEMDevMode, dwVersion));
  if (ReadDword(source, offsetof(OEMDevMode, dwSignature)) != kOEMDevModeSignature) {
    return Fail("dwSignature is not that of an expanded record", offsetof(OEMDevMode, dwSignature));
  }
  if (ReadDword(source, offsetof(OEMDevMode, dwSize)) != kOEMDevModeStoredSize) {
    return Fail("dwSize is not 5096", offsetof(OEMDevMode, dwSize));
  }
  if (sourceLength < layout_.minimumLength) return Fail("record shorter than its layout", sourceLength);
  if (target->dwVersion != kOEMDevModeVersion) return Fail("target does not hold the current defaults", 0);

  const OlderLayout& l = layout_;
  return CopyHeaderFields(source, target) && CopyPublicCopies(source + qv::devmode::kOlderPublicCopies, target) &&
         CopyOptionBlock(source + l.optionBlock, target) && CopyWatermarkBlock(source + l.watermarkBlock, target) &&
         CopyResolutionFields(source, target) &&
         CopyLayoutBlock(source + l.layoutBlock, source + l.reserved7504, target) &&
         CopyJobStorageBlock(source + l.jobStorageBlock, target) &&
         CopySeparatorBlock(source + l.separatorBlock, target) && CopyPaperBlock(source, target) &&
         CopyManualDuplexOffsets(source + l.manualDuplexOffsets, target) &&
         CopyBlock5628(source + l.block5628, target) && CopyUserBlock(source, target) &&
         CopyTagBlock(source + l.tagBlock, target) && CopyBlock9812(source + l.block9812, target) &&
         CopyImageShiftBlock(source + l.imageShiftBlock, target) && CopyPageRules(source + l.pageRules, target) &&
         CopyFoldAdjustments(source + l.foldAdjust, target);
}

bool ConvertOEMDevModeBlocks::CopyPublicCopies(const BYTE* block, OEMDevMode* target) {
  if (!block || !target) return Fail("missing public copies", qv::devmode::kOlderPublicCopies);
  CopyBytes(target, offsetof(OEMDevMode, orientation), block, kPublicCopiesSize);
  return true;
}

bool ConvertOEMDevModeBlocks::CopyOptionBlock(const BYTE* block, OEMDevMode* target) {
  if (!block || !target) return Fail("missing option block", layout_.optionBlock);
  CopyBytes(target, offsetof(OEMDevMode, reserved128), block, layout_.optionBlockSize);
  return true;
}

bool ConvertOEMDevModeBlocks::CopyWatermarkBlock(const BYTE* block, OEMDevMode* target) {
  if (!block || !target) return Fail("missing watermark block", layout_.watermarkBlock);
  CopyBytes(target, offsetof(OEMDevMode, wmName), block, layout_.watermarkBlockSize);
  return true;
}

bool ConvertOEMDevModeBlocks::CopyLayoutBlock(const BYTE* layoutBlock, const BYTE* block7504, OEMDevMode* target) {
  if (!layoutBlock || !block7504 || !target) return Fail("missing layout block", layout_.layoutBlock);
  CopyBytes(target, offsetof(OEMDevMode, pageBorders), layoutBlock, kLayoutBlockSize);
  CopyBytes(target, offsetof(OEMDevMode, reserved7504), block7504, sizeof target->reserved7504);
  return true;
}

bool ConvertOEMDevModeBlocks::CopyJobStorageBlock(const BYTE* block, OEMDevMode* target) {
  if (!block || !target) return Fail("missing job storage block", layout_.jobStorageBlock);
  CopyBytes(target, offsetof(OEMDevMode, jobRetentionInstalled), block, kJobStorageBlockSize);
  return true;
}

bool ConvertOEMDevModeBlocks::CopySeparatorBlock(const BYTE* block, OEMDevMode* target) {
  if (!block || !target) return Fail("missing separator block", layout_.separatorBlock);
  CopyBytes(target, offsetof(OEMDevMode, separatorPage), block, kSeparatorBlockSize);
  return true;
}

bool ConvertOEMDevModeBlocks::CopyManualDuplexOffsets(const BYTE* block, OEMDevMode* target) {
  if (!block || !target) return Fail("missing manual-duplex offsets", layout_.manualDuplexOffsets);
  CopyBytes(target, offsetof(OEMDevMode, manualDuplexOffsets), block, sizeof target->manualDuplexOffsets);
  return true;
}

bool ConvertOEMDevModeBlocks::CopyBlock5628(const BYTE* block, OEMDevMode* target) {
  if (!block || !target) return Fail("missing block 5628", layout_.block5628);
  CopyBytes(target, offsetof(OEMDevMode, reserved5628), block, kBlock5628Size);
  return true;
}

bool ConvertOEMDevModeBlocks::CopyTagBlock(const BYTE* block, OEMDevMode* target) {
  if (!block || !target) return Fail("missing tag block", layout_.tagBlock);
  CopyBytes(target, offsetof(OEMDevMode, tagBlock), block, sizeof target->tagBlock);
  return true;
}

bool ConvertOEMDevModeBlocks::CopyBlock9812(const BYTE* block, OEMDevMode* target) {
  if (!block || !target) return Fail("missing block 9812", layout_.block9812);
  CopyBytes(target, offsetof(OEMDevMode, reserved9812), block, 16);
  return true;
}

bool ConvertOEMDevModeBlocks::CopyImageShiftBlock(const BYTE* block, OEMDevMode* target) {
  if (!block || !target) return Fail("missing image shift block", layout_.imageShiftBlock);
  CopyBytes(target, offsetof(OEMDevMode, shiftFront), block, kImageShiftSize);
  return true;
}

bool ConvertOEMDevModeBlocks::CopyPageRules(const BYTE* block, OEMDevMode* target) {
  if (!block || !target) return Fail("missing page rules", layout_.pageRules);
  CopyBytes(target, offsetof(OEMDevMode, pageRules), block, layout_.pageRuleCount * sizeof(PageRule));
  return true;
}

bool ConvertOEMDevModeBlocks::CopyFoldAdjustments(const BYTE* block, OEMDevMode* target) {
  if (!block || !target) return Fail("missing fold adjustments", layout_.foldAdjust);
  CopyBytes(target, offsetof(OEMDevMode, foldAdjustUnit), block, 12);
  return true;
}

bool ConvertOEMDevModeBlocks::CopyResolutionFields(const BYTE* source, OEMDevMode* target) {
  if (!source || !target) return Fail("missing record", 0);
  if (!VersionMatches(source)) return Fail("dwVersion is not the converter's version", offsetof(OEMDevMode, dwVersion));
  CopyBytes(target, offsetof(OEMDevMode, reserved9220), source + layout_.reserved9220, 4);
  CopyBytes(target, offsetof(OEMDevMode, largePageResolution), source + layout_.appFlags + 4, 4);
  CopyBytes(target, offsetof(OEMDevMode, reserved9226), source + layout_.reserved9226, 2);
  return true;
}

bool ConvertOEMDevModeBlocks::CopyPaperBlock(const BYTE* source, OEMDevMode* target) {
  if (!source || !target) return Fail("missing record", 0);
  if (!VersionMatches(source)) return Fail("dwVersion is not the converter's version", offsetof(OEMDevMode, dwVersion));
  CopyBytes(target, offsetof(OEMDevMode, paperASource), source + layout_.paperBlock, kPaperBlockSize);
  CopyBytes(target, offsetof(OEMDevMode, paperESource), source + layout_.paperESource, 12 * sizeof(DWORD));
  CopyBytes(target, offsetof(OEMDevMode, duplex), source + qv::devmode::kOlderDuplex, sizeof target->duplex);
  if (!CopyText(target->reserved9236, 256, source + layout_.reserved9236, 256)) {
    return Fail("reserved9236 has no terminator within 256 units", layout_.reserved9236);
  }
  return true;
}

bool ConvertOEMDevModeBlocks::CopyUserBlock(const BYTE* source, OEMDevMode* target) {
  if (!source || !target) return Fail("missing record", 0);
  if (!VersionMatches(source)) return Fail("dwVersion is not the converter's version", offsetof(OEMDevMode, dwVersion));
  CopyBytes(target, offsetof(OEMDevMode, appDescription), source + layout_.userBlock, kUserBlockSize);
  if (!CopyText(target->userName, 256, source + layout_.userName, 256)) {
    return Fail("userName has no terminator within 256 units", layout_.userName);
  }
  if (!CopyText(target->userDomain, 256, source + layout_.userDomain, 256)) {
    return Fail("userDomain has no terminator within 256 units", layout_.userDomain);
  }
  return true;
}

bool ConvertOEMDevModeBlocks::CopyHeaderFields(const BYTE* source, OEMDevMode* target) {
  if (!source || !target) return Fail("missing record", 0);
  if (!VersionMatches(source)) return Fail("dwVersion is not the converter's version", offsetof(OEMDevMode, dwVersion));
  const OlderLayout& l = layout_;
  CopyBytes(target, offsetof(OEMDevMode, printerModel), source + qv::devmode::kOlderPrinterModel, 2 * sizeof(DWORD));
  CopyBytes(target, offsetof(OEMDevMode, printProcessorType), source + qv::devmode::kOlderPrintProcessorType,
            6 * sizeof(DWORD));
  CopyBytes(target, offsetof(OEMDevMode, reserved116), source + qv::devmode::kOlderReserved116, 3 * sizeof(DWORD));
  CopyBytes(target, offsetof(OEMDevMode, ttDownloadMode), source + l.ttDownloadMode, 2 * sizeof(DWORD));
  CopyBytes(target, offsetof(OEMDevMode, appFlags), source + l.appFlags, 3 * sizeof(DWORD));
  CopyBytes(target, offsetof(OEMDevMode, reserved9228), source + l.reserved9228, 2 * sizeof(DWORD));
  CopyBytes(target, offsetof(OEMDevMode, reserved13476), source + l.reserved13476, sizeof(DWORD));
  if (l.forceOwnProcessor != 0) {
    CopyBytes(target, offsetof(OEMDevMode, forceOwnProcessor), source + l.forceOwnProcessor, sizeof(DWORD));
  }
  // These texts come from the settings interface and the program lookup; a long one is cut.
  CopyText(target->reserved7220, 82, source + l.reserved7220, 82);
  CopyText(target->reserved9236, 256, source + l.reserved9236, 256);
  CopyText(target->appFileName, 16, source + l.appFileName, 15);
  CopyText(target->appPath, 261, source + l.appPath, l.appPathUnits);
  CopyText(target->presetName, 256, source + l.presetName, 256);
  return true;
}

#define QV_DEFINE_CONVERTER(name, ver) \
  name::name(DWORD version) : ConvertOEMDevModeBlocks(version, *qv::devmode::FindOlderLayout(ver)) {}
QV_DEFINE_CONVERTER(ConvertOEMDevModeVer14, 0x00010014)
QV_DEFINE_CONVERTER(ConvertOEMDevModeVer15, 0x00010015)
QV_DEFINE_CONVERTER(ConvertOEMDevModeVer16, 0x00010016)
QV_DEFINE_CONVERTER(ConvertOEMDevModeVer17, 0x00010017)
QV_DEFINE_CONVERTER(ConvertOEMDevModeVer18, 0x00010018)
QV_DEFINE_CONVERTER(ConvertOEMDevModeVer19, 0x00010019)
QV_DEFINE_CONVERTER(ConvertOEMDevModeVer20, 0x00010020)
#undef QV_DEFINE_CONVERTER

std::unique_ptr<IConvertOEMDevMode> CreateConverter(const void* record) {
  if (!record) return nullptr;
  const auto* bytes = static_cast<const BYTE*>(record);
  if (ReadDword(bytes, offsetof(OEM_DMEXTRAHEADER, dwSignature)) != kOEMDevModeSignature) return nullptr;
  if (ReadDword(bytes, offsetof(OEM_DMEXTRAHEADER, dwSize)) != kOEMDevModeStoredSize) return nullptr;
  const DWORD version = ReadDword(bytes, offsetof(OEM_DMEXTRAHEADER, dwVersion));
  IConvertOEMDevMode* converter = nullptr;
  switch (version) {
    case 0x00010014: converter = new (std::nothrow) ConvertOEMDevModeVer14(version); break;
    case 0x00010015: converter = new (std::nothrow) ConvertOEMDevModeVer15(version); break;
    case 0x00010016: converter = new (std::nothrow) ConvertOEMDevModeVer16(version); break;
    case 0x00010017: converter = new (std::nothrow) ConvertOEMDevModeVer17(version); break;
    case 0x00010018: converter = new (std::nothrow) ConvertOEMDevModeVer18(version); break;
    case 0x00010019: converter = new (std::nothrow) ConvertOEMDevModeVer19(version); break;
    case 0x00010020: converter = new (std::nothrow) ConvertOEMDevModeVer20(version); break;
    default: break;
  }
  return std::unique_ptr<IConvertOEMDevMode>(converter);
}
