#include "config/job_settings_record.h"

#include <cstring>

#include "config/program_name.h"
#include "devmode/text_copy.h"
#include "device_state/core_services.h"
#include "platform/kernel/time.h"
#include "platform/text/codepage.h"
#include "platform/text/wide.h"
#include "platform/win/last_error.h"

namespace qv::config {

namespace {

class RecordWriter {
 public:
  explicit RecordWriter(BYTE* output) : output_(output) {}

  void Put(std::size_t offset, DWORD value) { std::memcpy(output_ + offset, &value, sizeof value); }
  void Put(std::size_t offset, LONG value) { std::memcpy(output_ + offset, &value, sizeof value); }
  void PutBytes(std::size_t offset, const void* data, std::size_t size) { std::memcpy(output_ + offset, data, size); }
  // The text of a source field (sourceUnits wide) into a field of targetUnits: at most
  // targetUnits - 1 units and the terminator; the rest of the field is not touched.
  void PutText(std::size_t offset, std::size_t targetUnits, const WCHAR* source, std::size_t sourceUnits) {
    std::size_t n = qv::devmode::BoundedLength(source, sourceUnits);
    if (n > targetUnits - 1) n = targetUnits - 1;
    PutBytes(offset, source, n * sizeof(WCHAR));
    const WCHAR zero = 0;
    PutBytes(offset + n * sizeof(WCHAR), &zero, sizeof zero);
  }

 private:
  BYTE* output_;
};

#define QV_AT(field) offsetof(JobSettingsRecord, field)

bool FoldStitchReverse(DEVOBJ* pdevobj) {
  WCHAR option[kFeatureOptionUnits];
  char answer[kFeatureAnswerBytes];
  if (GetFeatureSetting(pdevobj, u"StapleLocation", option, answer) != 1) return false;
  return CompareStringOrdinal(option, -1, u"StitchingReverse", -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

void FillJobSettingsRecord(DWORD* recordSize, BYTE* output, DEVOBJ* pdevobj, const OEMPDev* pdev,
                           const OEMDevMode* devMode) {
  if (devMode == nullptr || pdev == nullptr || output == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return;
  }
  if (recordSize != nullptr) *recordSize = kJobSettingsRecordSize;
  const OEMDevMode& dm = *devMode;
  RecordWriter out(output);
  constexpr DWORD kPostScript = 3;

  out.Put(QV_AT(pdlType), dm.pdlType);
  out.Put(QV_AT(pageBorders), dm.pageBorders);
  out.Put(QV_AT(reserved1872), dm.reserved1872);
  out.Put(QV_AT(rotate180), dm.rotate180);
  out.Put(QV_AT(booklet), dm.booklet);
  out.Put(QV_AT(printOnPaper), dm.printOnPaper);
  out.Put(QV_AT(printOnPaperSize), dm.printOnPaperSize);
  out.Put(QV_AT(printOnScaleToFit), dm.printOnScaleToFit);
  out.Put(QV_AT(reportedScale), dm.pdlType == kPostScript ? DWORD{100} : dm.scalePercent);
  out.Put(QV_AT(iCustomRangeMin), pdev->iCustomRangeMin);
  out.Put(QV_AT(iCustomRangeMax), pdev->iCustomRangeMax);
  out.Put(QV_AT(wmEnabled), dm.wmEnabled);
  out.Put(QV_AT(wmFirstPageOnly), dm.wmFirstPageOnly);
  out.Put(QV_AT(iTTDownloadFormat), pdev->iTTDownloadFormat);
  out.PutText(QV_AT(wmName), kJobSettingsTextUnits, dm.wmName, std::size(dm.wmName));
  out.PutText(QV_AT(wmText), kJobSettingsTextUnits, dm.wmText, std::size(dm.wmText));
  out.PutText(QV_AT(wmFontName), kJobSettingsTextUnits, dm.wmFontName, std::size(dm.wmFontName));
  out.Put(QV_AT(wmAngle), dm.wmAngle);
  out.Put(QV_AT(wmFontSize), dm.wmFontSize);
  out.Put(QV_AT(wmAngleMode), dm.wmAngleMode);
  out.Put(QV_AT(wmPattern), dm.wmPattern);
  out.Put(QV_AT(wmStyle), dm.wmStyle);
  out.Put(QV_AT(wmColorRef), dm.wmColorRef);
  out.Put(QV_AT(wmColorIndex), dm.wmColorIndex);
  out.Put(QV_AT(wmColorRef2), dm.wmColorRef2);
  out.Put(QV_AT(mixedPaper), dm.mixedPaper);
  out.Put(QV_AT(paperBSource), dm.paperBSource);
  out.Put(QV_AT(paperBMedia), dm.paperBMedia);
  out.Put(QV_AT(reserved3124), dm.reserved3124);
  out.Put(QV_AT(paperCSource), dm.paperCSource);
  out.Put(QV_AT(paperCMedia), dm.paperCMedia);
  out.Put(QV_AT(paperDSource), dm.paperDSource);
  out.Put(QV_AT(paperDMedia), dm.paperDMedia);
  out.Put(QV_AT(bAutoDuplexScaling), static_cast<DWORD>(pdev->bAutoDuplexScaling));
  out.Put(QV_AT(bEmulateZentrixMargins), static_cast<DWORD>(pdev->bEmulateZentrixMargins));
  out.Put(QV_AT(bSymmetricMargins), static_cast<DWORD>(pdev->bSymmetricMargins));
  out.Put(QV_AT(zero1668), DWORD{0});
  out.Put(QV_AT(manualDuplex), dm.manualDuplex);
  out.Put(QV_AT(faceUpOutput), dm.faceUpOutput);
  out.Put(QV_AT(flipUp), dm.flipUp);
  out.Put(QV_AT(reserved1916), dm.reserved1916);
  out.Put(QV_AT(faceUpOutputAlt), dm.faceUpOutputAlt);
  out.Put(QV_AT(bManualDuplexEvenFirst), static_cast<DWORD>(pdev->bManualDuplexEvenFirst));
  out.Put(QV_AT(bManualDuplexDialogModal), static_cast<DWORD>(pdev->bManualDuplexDialogModal));
  out.Put(QV_AT(bMapManualFeedToTray1), static_cast<DWORD>(pdev->bMapManualFeedToTray1));
  out.Put(QV_AT(reserved1908), dm.reserved1908);
  out.Put(QV_AT(reserved1912), dm.reserved1912);
  out.Put(QV_AT(bOutputOrderReverseForDuplex), static_cast<DWORD>(pdev->bOutputOrderReverseForDuplex));
  if (dm.pdlType == kPostScript && FoldStitchReverse(pdevobj))
    out.Put(QV_AT(bReverseOrderForFoldStitch), static_cast<DWORD>(pdev->bReverseOrderForFoldStitch));
  out.Put(QV_AT(bDeviceIsMopier), static_cast<DWORD>(pdev->bDeviceIsMopier));
  out.Put(QV_AT(bSmartDuplexSinglePageJob), static_cast<DWORD>(pdev->bSmartDuplexSinglePageJob));
  out.Put(QV_AT(bSmartDuplexOddPageJob), static_cast<DWORD>(pdev->bSmartDuplexOddPageJob));
  out.Put(QV_AT(minusOne1744), LONG{-1});
  out.Put(QV_AT(bPosterPrinting), static_cast<DWORD>(pdev->bPosterPrinting));
  out.Put(QV_AT(iPosterPrintingOption), pdev->iPosterPrintingOption);
  out.PutBytes(QV_AT(reserved7504), dm.reserved7504, sizeof dm.reserved7504);
  out.Put(QV_AT(zero1868), DWORD{0});
  out.Put(QV_AT(paperESource), dm.paperESource);
  out.Put(QV_AT(paperEMedia), dm.paperEMedia);
  out.Put(QV_AT(paperFSource), dm.paperFSource);
  out.Put(QV_AT(paperFMedia), dm.paperFMedia);
  out.Put(QV_AT(reserved7640), dm.reserved7640);
  out.Put(QV_AT(separatorPage), dm.separatorPage);
  out.Put(QV_AT(separatorOption), dm.separatorOption);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  out.PutBytes(QV_AT(localTime), &now, sizeof now);

  // The program name is padded with zeros over the whole field. The device mode keeps it in
  // UTF-8, so it is read as UTF-8 here too: read in the ANSI code page, a name beyond ASCII
  // would reach the caller garbled.
  WCHAR program[kJobSettingsTextUnits] = {};
  const std::u16string programName = ProgramFileName(dm);
  programName.copy(program, kJobSettingsTextUnits - 1);
  out.PutBytes(QV_AT(appFileName), program, sizeof program);

  out.Put(QV_AT(separatorSource), dm.separatorSource);
  out.Put(QV_AT(separatorMedia), dm.separatorMedia);
  const std::size_t lineUnits = std::size(dm.separatorLines[0]);
  out.PutText(QV_AT(separatorLine1), kJobSettingsTextUnits, dm.separatorLines[0], lineUnits);
  out.PutText(QV_AT(separatorUserName), kJobSettingsTextUnits, dm.separatorUserName, std::size(dm.separatorUserName));
  out.PutText(QV_AT(separatorLine2), kJobSettingsTextUnits, dm.separatorLines[1], lineUnits);
  out.PutText(QV_AT(separatorLine3), kJobSettingsTextUnits, dm.separatorLines[2], lineUnits);
  out.PutText(QV_AT(separatorLine4), kJobSettingsTextUnits, dm.separatorLines[3], lineUnits);
  out.PutText(QV_AT(separatorLine5), kJobSettingsTextUnits, dm.separatorLines[4], lineUnits);

  const bool differs = dm.paperESource != dm.paperASource || dm.paperEMedia != dm.paperAMedia;
  out.Put(QV_AT(mixedPaperDiffers), DWORD{dm.mixedPaper != 0 && differs && dm.booklet == 0});
  out.Put(QV_AT(reserved3704), dm.reserved3704);
  out.Put(QV_AT(reserved3708), dm.reserved3708);
  out.Put(QV_AT(bAlternateLetterHead), static_cast<DWORD>(pdev->bAlternateLetterHead));
  out.Put(QV_AT(reserved7648), dm.reserved7648);
  out.Put(QV_AT(bSimplexJob), static_cast<DWORD>(pdev->bSimplexJob));
  out.Put(QV_AT(bSpeedMech), static_cast<DWORD>(pdev->bSpeedMech));
  out.Put(QV_AT(zero5592), DWORD{0});
  const DWORD zeros[16] = {};
  out.PutBytes(QV_AT(zero7940), zeros, sizeof zeros);
  out.Put(QV_AT(scalePercent), dm.scalePercent);
  out.Put(QV_AT(bPlotvaneClass), static_cast<DWORD>(pdev->bPlotvaneClass));
  out.PutBytes(QV_AT(zero8012), zeros, 4 * sizeof(DWORD));

  for (int k = 0; k < kPageRuleCount; ++k) {
    const PageRule& rule = dm.pageRules[k];
    const std::size_t at = QV_AT(pageRules) + k * sizeof(JobSettingsPageRule);
    out.PutText(at, std::size(rule.ruleText), rule.ruleText, std::size(rule.ruleText));
    const DWORD values[5] = {rule.ruleMedia, rule.ruleSource, rule.ruleInUse, rule.ruleValue1, rule.ruleValue2};
    out.PutBytes(at + offsetof(JobSettingsPageRule, values), values, sizeof values);
  }
}

#undef QV_AT

}  // namespace qv::config
