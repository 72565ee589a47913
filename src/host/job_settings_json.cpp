#include "host/job_settings_json.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/print_job.h"
#include "platform/text/utf.h"

namespace qv::host {
namespace {

using Json = nlohmann::ordered_json;

Json Value(DWORD v) { return v; }
Json Value(LONG v) { return v; }

template <size_t N>
Json Value(const WCHAR (&text)[N]) {
  size_t length = 0;
  while (length < N && text[length] != 0) ++length;
  return qv::text::ToUtf8(std::u16string_view(text, length));
}

template <size_t N>
Json Value(const DWORD (&values)[N]) {
  Json list = Json::array();
  for (DWORD v : values) list.push_back(v);
  return list;
}

Json Value(const SYSTEMTIME& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond, t.wMilliseconds);
  return text;
}

}  // namespace

Json JobSettingsToJson(const qv::config::JobSettingsRecord& r) {
  Json j;
#define QV_FIELD(name) j[#name] = Value(r.name)
  QV_FIELD(pdlType);
  QV_FIELD(pageBorders);
  QV_FIELD(reserved1872);
  QV_FIELD(rotate180);
  QV_FIELD(booklet);
  QV_FIELD(printOnPaper);
  QV_FIELD(printOnPaperSize);
  QV_FIELD(printOnScaleToFit);
  QV_FIELD(reportedScale);
  QV_FIELD(iCustomRangeMin);
  QV_FIELD(iCustomRangeMax);
  QV_FIELD(wmEnabled);
  QV_FIELD(wmFirstPageOnly);
  QV_FIELD(iTTDownloadFormat);
  QV_FIELD(wmName);
  QV_FIELD(wmText);
  QV_FIELD(wmFontName);
  QV_FIELD(wmAngle);
  QV_FIELD(wmFontSize);
  QV_FIELD(wmAngleMode);
  QV_FIELD(wmPattern);
  QV_FIELD(wmStyle);
  QV_FIELD(wmColorRef);
  QV_FIELD(wmColorIndex);
  QV_FIELD(wmColorRef2);
  QV_FIELD(mixedPaper);
  QV_FIELD(paperBSource);
  QV_FIELD(paperBMedia);
  QV_FIELD(reserved3124);
  QV_FIELD(paperCSource);
  QV_FIELD(paperCMedia);
  QV_FIELD(paperDSource);
  QV_FIELD(paperDMedia);
  QV_FIELD(bAutoDuplexScaling);
  QV_FIELD(bEmulateZentrixMargins);
  QV_FIELD(bSymmetricMargins);
  QV_FIELD(zero1668);
  QV_FIELD(manualDuplex);
  QV_FIELD(faceUpOutput);
  QV_FIELD(flipUp);
  QV_FIELD(reserved1916);
  QV_FIELD(faceUpOutputAlt);
  QV_FIELD(bManualDuplexEvenFirst);
  QV_FIELD(bManualDuplexDialogModal);
  QV_FIELD(bMapManualFeedToTray1);
  QV_FIELD(reserved1908);
  QV_FIELD(reserved1912);
  QV_FIELD(bOutputOrderReverseForDuplex);
  QV_FIELD(bReverseOrderForFoldStitch);
  QV_FIELD(bDeviceIsMopier);
  QV_FIELD(bSmartDuplexSinglePageJob);
  QV_FIELD(bSmartDuplexOddPageJob);
  QV_FIELD(minusOne1744);
  QV_FIELD(bPosterPrinting);
  QV_FIELD(iPosterPrintingOption);
  QV_FIELD(reserved7504);
  QV_FIELD(zero1868);
  QV_FIELD(paperESource);
  QV_FIELD(paperEMedia);
  QV_FIELD(paperFSource);
  QV_FIELD(paperFMedia);
  QV_FIELD(reserved7640);
  QV_FIELD(separatorPage);
  QV_FIELD(separatorOption);
  QV_FIELD(localTime);
  QV_FIELD(appFileName);
  QV_FIELD(separatorSource);
  QV_FIELD(separatorMedia);
  QV_FIELD(separatorLine1);
  QV_FIELD(separatorUserName);
  QV_FIELD(separatorLine2);
  QV_FIELD(separatorLine3);
  QV_FIELD(separatorLine4);
  QV_FIELD(separatorLine5);
  QV_FIELD(mixedPaperDiffers);
  QV_FIELD(reserved3704);
  QV_FIELD(reserved3708);
  QV_FIELD(bAlternateLetterHead);
  QV_FIELD(reserved7648);
  QV_FIELD(bSimplexJob);
  QV_FIELD(bSpeedMech);
  QV_FIELD(zero5592);
  QV_FIELD(zero7940);
  QV_FIELD(scalePercent);
  QV_FIELD(bPlotvaneClass);
  QV_FIELD(zero8012);
#undef QV_FIELD
  Json rules = Json::array();
  for (const auto& rule : r.pageRules) {
    rules.push_back(Json{{"text", Value(rule.text)}, {"values", Value(rule.values)}});
  }
  j["pageRules"] = std::move(rules);
  return j;
}

Json JobSettingsJson(const JobRequest& request) {
  const std::vector<BYTE> bytes = JobSettingsRecordOf(request);
  qv::config::JobSettingsRecord record;
  static_assert(sizeof record == qv::config::kJobSettingsRecordSize);
  if (bytes.size() != sizeof record) throw JobError(1, "the job settings record has the wrong size");
  std::memcpy(&record, bytes.data(), sizeof record);
  return JobSettingsToJson(record);
}

}  // namespace qv::host
