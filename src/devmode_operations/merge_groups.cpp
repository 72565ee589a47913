// The field groups of the merge, in their order. Same version (the source is current, which a
// converted source always is): the group is carried over. Otherwise the group gets its
// defaults, zero, or the input public device mode's values. Fields no group names stay zero.
#include <cstring>
#include <memory>

#include "devmode/defaults.h"
#include "devmode_operations/merge.h"
#include "devmode_operations/program_facts.h"
#include "devmode/text_copy.h"
#include "devmode/value_tables.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::devmode {

namespace {

// Bytes [first, end) of the record, by offset.
void CopyRange(OEMDevMode& out, const OEMDevMode& from, std::size_t first, std::size_t end) {
  std::memcpy(reinterpret_cast<BYTE*>(&out) + first, reinterpret_cast<const BYTE*>(&from) + first, end - first);
}
#define QV_RANGE(first, last) offsetof(OEMDevMode, first), offsetof(OEMDevMode, last) + sizeof(OEMDevMode::last)

// A text of at most maxUnits units (and never more than the field holds with its terminator).
template <std::size_t N>
void CopyLimited(WCHAR (&out)[N], const WCHAR (&from)[N], std::size_t maxUnits) {
  CopyText<WCHAR>(out, N, reinterpret_cast<const BYTE*>(from), maxUnits + 1);
}
template <std::size_t N>
void CopyLimited(char (&out)[N], const char (&from)[N], std::size_t maxBytes) {
  CopyText<char>(out, N, reinterpret_cast<const BYTE*>(from), maxBytes + 1);
}
template <std::size_t N>
void CopyText(WCHAR (&out)[N], const WCHAR (&from)[N]) {
  CopyLimited(out, from, N - 1);
}

class GroupFiller {
 public:
  GroupFiller(const OEMDevMode& s, OEMDevMode& o, const OEMDMPARAM& param, DWORD mode)
      : s_(s), o_(o), param_(param), pub_(param.pPublicDMIn), mode_(mode), same_(s.dwVersion == kOEMDevModeVersion) {}

  void Run() {
    Header();
    DeviceAndProgram();
    PublicCopies();
    OptionBlock();
    Watermark();
    Resolution();
    if (NeedsPublic()) Layout();
    if (NeedsPublic()) JobStorage();
    if (NeedsPublic()) Separator();
    if (same_ || NeedsPublic()) Paper();
    ManualDuplexOffsets();
    if (NeedsPublic()) Block5628();
    UserBlock();
    if (NeedsPublic()) TagBlock();
    if (pub_) Block9812();
    if (NeedsPublic()) ImageShift();
    if (NeedsPublic()) PageRules();
    if (pub_) FoldAdjustments();
  }

 private:
  bool NeedsPublic() {
    if (pub_) return true;
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  // The default record for the other-version column, made when first needed.
  const OEMDevMode& D() {
    if (!defaults_) {
      defaults_ = std::make_unique<OEMDevMode>();
      Defaults(&param_, defaults_.get());
    }
    return *defaults_;
  }
  const OEMDevMode& From() { return same_ ? s_ : D(); }

  void Header() {
    o_.dwSize = kOEMDevModeStoredSize;
    o_.dwSignature = kOEMDevModeSignature;
    o_.dwVersion = kOEMDevModeVersion;
  }

  void DeviceAndProgram() {
    if (!same_) return;  // left zero
    CopyRange(o_, s_, QV_RANGE(printerModel, reserved44));
    o_.ttDownloadMode = s_.ttDownloadMode;
    CopyLimited(o_.reserved7220, s_.reserved7220, 81);
    CopyLimited(o_.reserved9236, s_.reserved9236, 255);
    o_.reserved7484 = s_.reserved7484;
    CopyLimited(o_.appFileName, s_.appFileName, 14);
    CopyLimited(o_.appPath, s_.appPath, 255);
    o_.appFlags = s_.appFlags;
    o_.reserved116 = s_.reserved116;
    o_.reserved120 = s_.reserved120;
    o_.reserved124 = s_.reserved124;
    o_.rawSpooling = s_.rawSpooling;
    o_.reserved13476 = s_.reserved13476;
    CopyLimited(o_.presetName, s_.presetName, 255);
    o_.reserved9228 = s_.reserved9228;
    o_.reserved9232 = s_.reserved9232;
    o_.forceOwnProcessor = s_.forceOwnProcessor;
    if (mode_ == OEMDM_CONVERT && param_.hPrinter && InSpoolerProcess()) {
      const DWORD value = kOEMDevModeVersion;
      SetPrinterDataW(param_.hPrinter, kUpgradeCompleteValue, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                      sizeof value);
    }
  }

  void PublicCopies() {
    if (same_) {
      o_.orientation = s_.orientation;
      o_.duplex = s_.duplex;
      o_.scale = s_.scale;
      o_.combinedMediaEmf = s_.combinedMediaEmf;
    } else {
      if (pub_) {
        o_.orientation = pub_->dmOrientation;
        o_.duplex = pub_->dmDuplex;
      }
      o_.scale = 100;
      o_.combinedMediaEmf = 0;
    }
    if (pub_) {
      o_.copies = pub_->dmCopies;
      o_.collate = pub_->dmCollate;
      o_.ttOption = pub_->dmTTOption;
      o_.color = pub_->dmColor;
      o_.icmMethod = pub_->dmICMMethod;
      o_.icmIntent = pub_->dmICMIntent;
      // The first 32 bytes of the form name: 16 units, not necessarily terminated.
      std::memcpy(o_.formName, pub_->dmFormName, sizeof o_.formName);
    }
    o_.paperSize = s_.paperSize;
    o_.paperLength = s_.paperLength;
    o_.paperWidth = s_.paperWidth;
  }

  void OptionBlock() {
    CopyRange(o_, From(), QV_RANGE(reserved128, reserved240));
    if (same_) {
      o_.grayscale = s_.color == DMCOLOR_MONOCHROME ? 1 : 0;
      o_.reserved196 = 0;
    }
  }

  void Watermark() {
    const OEMDevMode& f = From();
    CopyText(o_.wmName, f.wmName);
    CopyText(o_.wmText, f.wmText);
    CopyText(o_.wmFontName, f.wmFontName);
    CopyRange(o_, f, QV_RANGE(wmAngle, wmColorRef2));
    CopyRange(o_, f, QV_RANGE(reserved1820, scalePercent));
    CopyRange(o_, f, QV_RANGE(wmFirstPageOnly, wmUseUserName));
  }

  void Resolution() {
    if (!same_) return;
    o_.reserved9220 = s_.reserved9220;
    o_.largePageResolution = s_.largePageResolution;
    o_.reserved9226 = s_.reserved9226;
  }

  void Layout() {
    const OEMDevMode& f = From();
    CopyRange(o_, f, QV_RANGE(pageBorders, manualDuplexAllowed));
    std::memcpy(o_.reserved7504, f.reserved7504, sizeof o_.reserved7504);
    if (same_) o_.flipUp = MergedFlipUp(s_);
  }

  void JobStorage() {
    const OEMDevMode& f = From();
    CopyRange(o_, f, QV_RANGE(jobRetentionInstalled, reserved3100));
    CopyLimited(o_.storeUserName, f.storeUserName, 256);
    CopyLimited(o_.storeJobName, f.storeJobName, 256);
    o_.reserved3000 = 0;
    o_.reserved3024 = 0;
  }

  void Separator() {
    const OEMDevMode& f = From();
    CopyRange(o_, f, QV_RANGE(separatorPage, separatorMedia));
    CopyLimited(o_.separatorUserName, f.separatorUserName, 255);
    for (int i = 0; i < 5; ++i) CopyLimited(o_.separatorLines[i], f.separatorLines[i], 34);
  }

  void Paper() {
    const OEMDevMode& f = From();
    CopyRange(o_, f, QV_RANGE(paperASource, reserved3184));
    CopyText(o_.reserved3188, f.reserved3188);
    o_.reserved3704 = f.reserved3704;
    o_.reserved3708 = f.reserved3708;
    for (int i = 0; i < 8; ++i) CopyLimited(o_.reserved3712[i], f.reserved3712[i], 63);
    o_.metricLocale = f.metricLocale;
    o_.reserved4740 = f.reserved4740;
    o_.reserved4744 = f.reserved4744;
    CopyRange(o_, f, QV_RANGE(paperESource, reserved7648));
    o_.duplex = f.duplex;
  }

  void ManualDuplexOffsets() {
    if (same_) std::memcpy(o_.manualDuplexOffsets, s_.manualDuplexOffsets, sizeof o_.manualDuplexOffsets);
  }

  void Block5628() {
    const OEMDevMode& f = From();
    o_.reserved5628 = f.reserved5628;
    CopyText(o_.reserved5632, f.reserved5632);
    CopyRange(o_, f, QV_RANGE(reserved6144, reserved6192));
  }

  void UserBlock() {
    if (!same_) return;  // empty
    CopyLimited(o_.appDescription, s_.appDescription, 31);
    CopyLimited(o_.accountId, s_.accountId, 31);
    CopyLimited(o_.reserved6324, s_.reserved6324, 31);
    CopyLimited(o_.reserved6388, s_.reserved6388, 79);
    CopyLimited(o_.reserved6548, s_.reserved6548, 79);
    CopyLimited(o_.userName, s_.userName, 255);
    CopyLimited(o_.userDomain, s_.userDomain, 255);
  }

  void TagBlock() { std::memcpy(o_.tagBlock, From().tagBlock, sizeof o_.tagBlock); }

  void Block9812() { CopyRange(o_, From(), QV_RANGE(reserved9812, reserved9824)); }

  void ImageShift() {
    if (same_) CopyRange(o_, s_, QV_RANGE(shiftFront, shiftBackX));
  }

  void PageRules() {
    if (!same_) return;  // zero
    for (int i = 0; i < kPageRuleCount; ++i) {
      PageRule& to = o_.pageRules[i];
      const PageRule& from = s_.pageRules[i];
      CopyLimited(to.ruleText, from.ruleText, 49);
      to.ruleMedia = from.ruleMedia;
      to.ruleSource = from.ruleSource;
      to.ruleInUse = from.ruleInUse;
      to.ruleValue1 = from.ruleValue1;
      to.ruleValue2 = from.ruleValue2;
    }
  }

  void FoldAdjustments() {
    if (same_) CopyRange(o_, s_, QV_RANGE(foldAdjustUnit, foldAdjust2));
  }

  const OEMDevMode& s_;
  OEMDevMode& o_;
  const OEMDMPARAM& param_;
  const DEVMODEW* pub_;
  DWORD mode_;
  bool same_;
  std::unique_ptr<OEMDevMode> defaults_;
};

}  // namespace

DWORD MergedFlipUp(const OEMDevMode& source) {
  if (source.manualDuplex == 1) return source.flipUp;
  return FlipUpForDuplex(source.orientation, source.duplex, source.pagesPerSheet);
}

void FillMergeGroups(const OEMDevMode& source, OEMDevMode& out, const OEMDMPARAM& param, DWORD mode) {
  GroupFiller(source, out, param, mode).Run();
}

}  // namespace qv::devmode
