#include "devmode_tool/devmode_fields.h"

#include <array>

namespace qv::devmode {

namespace {

#define F(name) DescribeField<decltype(OEMDevMode::name)>(#name, offsetof(OEMDevMode, name))
constexpr auto kFields = [] {
  std::array fields = {
      F(dwSize), F(dwSignature), F(dwVersion), F(printerModel), F(colorMode), F(pdlType), F(printProcessorType),
      F(reserved28), F(reserved32), F(spoolPath), F(outputMode), F(reserved44), F(orientation), F(duplex),
      F(scale), F(copies), F(collate), F(ttOption), F(color), F(reserved62), F(icmMethod), F(icmIntent),
      F(formName), F(combinedMediaEmf), F(paperSize), F(paperLength), F(paperWidth), F(reserved114),
      F(reserved116), F(reserved120), F(reserved124), F(reserved128), F(reserved132), F(reserved136),
      F(grayscale), F(reserved188), F(reserved192), F(reserved196), F(reserved200), F(reserved204),
      F(reserved208), F(reserved212), F(reserved240), F(reserved244), F(wmName), F(wmText), F(wmFontName),
      F(wmAngle), F(wmFontSize), F(wmAngleMode), F(wmPattern), F(wmStyle), F(wmColorRef), F(wmColorIndex),
      F(wmColorRef2), F(reserved1816), F(reserved1820), F(wmEnabled), F(printOnPaper), F(printOnPaperSize),
      F(printOnScaleToFit), F(scalePercent), F(customWidth), F(customHeight), F(wmFirstPageOnly),
      F(scaleFactor), F(reserved1860), F(wmUseUserName), F(pageBorders), F(reserved1872), F(rotate180),
      F(reserved1880), F(mirrorImage), F(booklet), F(pagesPerSheet), F(faceUpOutput), F(flipUp),
      F(manualDuplex), F(reserved1908), F(reserved1912), F(reserved1916), F(faceUpOutputAlt),
      F(manualDuplexAllowed), F(jobRetentionInstalled), F(reserved1932), F(usePin), F(pin), F(storeUserName),
      F(storeJobName), F(jobStorageMode), F(storageRule), F(storageWithDisk), F(reserved3000),
      F(storageWithoutDisk), F(reserved3024), F(storageNeedsRetention), F(storageMinMemory),
      F(hardDiskInstalled), F(retentionInstalled), F(installedMemory), F(reserved3048), F(userNameFixed),
      F(customJobName), F(reserved3060), F(jobCountFrozen), F(duplicateJobCheck), F(duplicateJobAppend),
      F(jobNumbering), F(jobCounterNew), F(remoteQueue), F(secureOption), F(securePrint), F(reserved3096),
      F(reserved3100), F(paperASource), F(paperAMedia), F(mixedPaper), F(paperBSource), F(paperBMedia),
      F(reserved3124), F(reserved3128), F(reserved3132), F(reserved3136), F(paperCSource), F(paperCMedia),
      F(paperDSource), F(paperDMedia), F(maxResolution), F(extraSource), F(reserved3164), F(reserved3168),
      F(reserved3172), F(reserved3176), F(reserved3180), F(reserved3184), F(reserved3188), F(reserved3700),
      F(reserved3704), F(reserved3708), F(reserved3712), F(metricLocale), F(reserved4740), F(reserved4744),
      F(separatorPage), F(separatorOption), F(separatorSource), F(separatorMedia), F(separatorUserName),
      F(separatorLines), F(reserved5626), F(reserved5628), F(reserved5632), F(reserved6144), F(reserved6188),
      F(reserved6192), F(appDescription), F(accountId), F(reserved6324), F(reserved6388), F(reserved6548),
      F(reserved6708), F(reserved7220), F(manualDuplexOffsets), F(ttDownloadMode), F(reserved7484),
      F(appFileName), F(reserved7504), F(paperESource), F(paperEMedia), F(paperFSource), F(paperFMedia),
      F(paperGSource), F(paperGMedia), F(paperHSource), F(paperHMedia), F(reserved7636), F(reserved7640),
      F(reserved7644), F(reserved7648), F(reserved7652), F(appFlags), F(largePageResolution), F(rawSpooling),
      F(appPath), F(userName), F(userDomain), F(reserved9218), F(reserved9220), F(reserved9224),
      F(reserved9226), F(reserved9228), F(reserved9232), F(reserved9236), F(tagBlock), F(reserved9812),
      F(reserved9816), F(reserved9820), F(reserved9824), F(shiftFront), F(shiftBack), F(shiftReduceToFit),
      F(reserved9840), F(reserved9844), F(shiftFrontY), F(shiftBackY), F(shiftFrontX), F(shiftBackX),
      F(pageRules), F(foldAdjustUnit), F(foldAdjust1), F(foldAdjust2), F(reserved13476), F(presetName),
      F(forceOwnProcessor), F(reserved13996),
  };
  // The form name is the first 16 units of the public one and need not be terminated.
  for (FieldInfo& f : fields) {
    if (f.name == "formName") f.terminated = false;
  }
  return fields;
}();
#undef F

#define F(name) DescribeField<decltype(PageRule::name)>(#name, offsetof(PageRule, name))
constexpr FieldInfo kPageRuleFields[] = {F(ruleText), F(ruleMedia), F(ruleSource), F(ruleInUse), F(ruleValue1), F(ruleValue2)};
#undef F

}  // namespace

std::span<const FieldInfo> OEMDevModeFields() { return kFields; }
std::span<const FieldInfo> PageRuleFields() { return kPageRuleFields; }

const FieldInfo* FindField(std::span<const FieldInfo> fields, std::string_view name) {
  for (const FieldInfo& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace qv::devmode
