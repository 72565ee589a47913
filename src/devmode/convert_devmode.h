// Converters from the older layouts of the private device mode (versions 0x00010014 to
// 0x00010019 and 0x00010020) to the current one (0x00010021).
//
// A converter is made by CreateConverter for one expanded record and destroyed by the caller.
// Convert copies the record block by block onto a target that already holds the defaults; the
// fields that the older layout lacks keep the target's values. What was copied before a failing
// step stays in the target, so a caller that sees false throws the target away (the merge falls
// back to a default record).
#pragma once

#include <memory>

#include "devmode/oem_devmode.h"
#include "devmode/older_layouts.h"
#include "platform/ddk/devmode.h"
#include "platform/win/types.h"

// Why the last Convert failed: what was wrong and where in the source record.
struct ConvertFailure {
  const char* what = nullptr;  // null: no failure
  DWORD offset = 0;
};

class IConvertOEMDevMode {
 public:
  virtual ~IConvertOEMDevMode() = default;  // slot 0

  // Slot 1. source: the expanded older record of sourceLength bytes (the length Expand reports);
  // publicDM: must be given, not read; target: a 14000-byte record holding the defaults (its
  // dwVersion is 0x00010021). False unless the source's dwVersion equals both version fields,
  // its signature is 0x51564544, its dwSize is 5096 and it is long enough for its layout, or
  // when a step fails. Steps: header fields, public copies, option block, watermark, resolution
  // fields, layout, job storage, separator, paper, manual-duplex offsets, block 5628, user block,
  // tag block, block 9812, image shift, page rules, fold adjustments.
  virtual bool Convert(const BYTE* source, DWORD sourceLength, const DEVMODEW* publicDM, OEMDevMode* target) = 0;

  // Slot 2: the version the converter was made for (upgrade records are kept under it).
  virtual DWORD GetSourceVersion() { return sourceVersion; }

  // Slots 3 to 15 receive the start of their block in the older record; each answers false when
  // a pointer is missing.
  virtual bool CopyPublicCopies(const BYTE* block, OEMDevMode* target) = 0;
  virtual bool CopyOptionBlock(const BYTE* block, OEMDevMode* target) = 0;
  virtual bool CopyWatermarkBlock(const BYTE* block, OEMDevMode* target) = 0;
  virtual bool CopyLayoutBlock(const BYTE* layoutBlock, const BYTE* block7504, OEMDevMode* target) = 0;
  virtual bool CopyJobStorageBlock(const BYTE* block, OEMDevMode* target) = 0;
  virtual bool CopySeparatorBlock(const BYTE* block, OEMDevMode* target) = 0;
  virtual bool CopyManualDuplexOffsets(const BYTE* block, OEMDevMode* target) = 0;
  virtual bool CopyBlock5628(const BYTE* block, OEMDevMode* target) = 0;
  virtual bool CopyTagBlock(const BYTE* block, OEMDevMode* target) = 0;
  virtual bool CopyBlock9812(const BYTE* block, OEMDevMode* target) = 0;
  virtual bool CopyImageShiftBlock(const BYTE* block, OEMDevMode* target) = 0;
  virtual bool CopyPageRules(const BYTE* block, OEMDevMode* target) = 0;
  virtual bool CopyFoldAdjustments(const BYTE* block, OEMDevMode* target) = 0;
  // Slots 16 to 19 receive the whole older record and answer false unless its version equals
  // both version fields. Texts in slot 19 are cut silently; a text that does not fit fails
  // slots 17 and 18.
  virtual bool CopyResolutionFields(const BYTE* source, OEMDevMode* target) = 0;
  virtual bool CopyPaperBlock(const BYTE* source, OEMDevMode* target) = 0;
  virtual bool CopyUserBlock(const BYTE* source, OEMDevMode* target) = 0;
  virtual bool CopyHeaderFields(const BYTE* source, OEMDevMode* target) = 0;

  // Why the last Convert returned false (not part of the slot order).
  const ConvertFailure& LastFailure() const { return failure_; }

 protected:
  explicit IConvertOEMDevMode(DWORD version) : sourceVersion(version), classVersion(version) {}
  bool Fail(const char* what, DWORD offset) {
    failure_ = {what, offset};
    return false;
  }

  DWORD sourceVersion;
  DWORD classVersion;

 private:
  ConvertFailure failure_;
};

// The block copies shared by the whole family; each member supplies its layout's positions.
class ConvertOEMDevModeBlocks : public IConvertOEMDevMode {
 public:
  bool Convert(const BYTE* source, DWORD sourceLength, const DEVMODEW* publicDM, OEMDevMode* target) override;
  bool CopyPublicCopies(const BYTE* block, OEMDevMode* target) override;
  bool CopyOptionBlock(const BYTE* block, OEMDevMode* target) override;
  bool CopyWatermarkBlock(const BYTE* block, OEMDevMode* target) override;
  bool CopyLayoutBlock(const BYTE* layoutBlock, const BYTE* block7504, OEMDevMode* target) override;
  bool CopyJobStorageBlock(const BYTE* block, OEMDevMode* target) override;
  bool CopySeparatorBlock(const BYTE* block, OEMDevMode* target) override;
  bool CopyManualDuplexOffsets(const BYTE* block, OEMDevMode* target) override;
  bool CopyBlock5628(const BYTE* block, OEMDevMode* target) override;
  bool CopyTagBlock(const BYTE* block, OEMDevMode* target) override;
  bool CopyBlock9812(const BYTE* block, OEMDevMode* target) override;
  bool CopyImageShiftBlock(const BYTE* block, OEMDevMode* target) override;
  bool CopyPageRules(const BYTE* block, OEMDevMode* target) override;
  bool CopyFoldAdjustments(const BYTE* block, OEMDevMode* target) override;
  bool CopyResolutionFields(const BYTE* source, OEMDevMode* target) override;
  bool CopyPaperBlock(const BYTE* source, OEMDevMode* target) override;
  bool CopyUserBlock(const BYTE* source, OEMDevMode* target) override;
  bool CopyHeaderFields(const BYTE* source, OEMDevMode* target) override;

 protected:
  ConvertOEMDevModeBlocks(DWORD version, const qv::devmode::OlderLayout& layout)
      : IConvertOEMDevMode(version), layout_(layout) {}

 private:
  bool VersionMatches(const BYTE* source) const;
  const qv::devmode::OlderLayout& layout_;
};

#define QV_DECLARE_CONVERTER(name)                          \
  class name final : public ConvertOEMDevModeBlocks {       \
   public:                                                  \
    explicit name(DWORD version);                           \
  }
QV_DECLARE_CONVERTER(ConvertOEMDevModeVer14);
QV_DECLARE_CONVERTER(ConvertOEMDevModeVer15);
QV_DECLARE_CONVERTER(ConvertOEMDevModeVer16);
QV_DECLARE_CONVERTER(ConvertOEMDevModeVer17);
QV_DECLARE_CONVERTER(ConvertOEMDevModeVer18);
QV_DECLARE_CONVERTER(ConvertOEMDevModeVer19);
QV_DECLARE_CONVERTER(ConvertOEMDevModeVer20);
#undef QV_DECLARE_CONVERTER

// The converter for an expanded record (12 readable bytes for its header), or null: for a null
// record, a signature other than 0x51564544, a dwSize other than 5096, or a version without
// converter (the current one included).
std::unique_ptr<IConvertOEMDevMode> CreateConverter(const void* record);
