#include "devmode/defaults.h"

#include <cstring>

#include "devmode/text_copy.h"
#include "devmode/user_facts.h"
#include "platform/text/wide.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

using qv::devmode::PutText;

// Tags "IPAC", "DRWD", "SGAT", "CAPI" (as u32 0x43415049, 0x44575244, 0x54414753, 0x49504143),
// {46AB3B1B-3487-45E8-81D4-DF3813513B4B}, 16 zero bytes, {DD9A6900-2685-45F8-8925-EA39AA1078C8}.
const BYTE kDefaultTagBlock[64] = {
    0x49, 0x50, 0x41, 0x43, 0x44, 0x52, 0x57, 0x44, 0x53, 0x47, 0x41, 0x54, 0x43, 0x41, 0x50, 0x49,
    0x1B, 0x3B, 0xAB, 0x46, 0x87, 0x34, 0xE8, 0x45, 0x81, 0xD4, 0xDF, 0x38, 0x13, 0x51, 0x3B, 0x4B,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0x00, 0x69, 0x9A, 0xDD, 0x85, 0x26, 0xF8, 0x45, 0x89, 0x25, 0xEA, 0x39, 0xAA, 0x10, 0x78, 0xC8,
};

DWORD MetricLocaleForCountry(std::u16string_view country) {
  std::size_t i = 0;
  while (i < country.size() && (country[i] == u' ' || country[i] == u'\t')) ++i;
  bool negative = false;
  if (i < country.size() && (country[i] == u'-' || country[i] == u'+')) negative = country[i++] == u'-';
  long long code = 0;
  for (; i < country.size() && country[i] >= u'0' && country[i] <= u'9'; ++i) {
    if (code < 1'000'000'000) code = code * 10 + (country[i] - u'0');
  }
  if (negative) code = -code;
  const bool letterPaper = (code >= 0 && code <= 2) || (code >= 50 && code <= 59) || (code >= 500 && code <= 599);
  return letterPaper ? 0 : 1;
}

namespace {

void WriteUserNames(OEMDevMode& r) {
  const std::u16string name = qv::devmode::CurrentUserName().value_or(u"");
  PutText<WCHAR>(r.storeUserName, 257, name);
  CharUpperBuffW(r.storeUserName, static_cast<DWORD>(qv::devmode::BoundedLength(r.storeUserName, 257)));
  PutText<WCHAR>(r.separatorUserName, 256, name);
}

void WritePublicDefaults(OEMDevMode& r, const DEVMODEW& pub) {
  r.orientation = pub.dmOrientation;
  r.duplex = pub.dmDuplex;
  r.paperSize = pub.dmPaperSize;
  r.paperLength = pub.dmPaperLength;
  r.paperWidth = pub.dmPaperWidth;
  r.grayscale = pub.dmColor != DMCOLOR_COLOR ? 1 : 0;
  r.printOnPaperSize = pub.dmPaperSize;
  // The paper source is a signed short; it is widened with its sign.
  const DWORD source = static_cast<DWORD>(static_cast<LONG>(pub.dmDefaultSource));
  const DWORD media = pub.dmMediaType;
  for (DWORD* s : {&r.paperASource, &r.paperBSource, &r.paperCSource, &r.paperDSource, &r.paperESource,
                   &r.paperFSource, &r.paperGSource, &r.paperHSource, &r.separatorSource}) {
    *s = source;
  }
  for (DWORD* m : {&r.paperAMedia, &r.paperBMedia, &r.paperCMedia, &r.paperDMedia, &r.paperEMedia, &r.paperFMedia,
                   &r.paperGMedia, &r.paperHMedia, &r.separatorMedia}) {
    *m = media;
  }
}

}  // namespace

bool Defaults(const OEMDMPARAM* param, OEMDevMode* record) {
  if (!param || !record) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  OEMDevMode& r = *record;
  r.dwSize = kOEMDevModeStoredSize;
  r.dwSignature = kOEMDevModeSignature;
  r.dwVersion = kOEMDevModeVersion;
  r.printProcessorType = 1;

  r.scale = 100;
  r.reserved116 = r.reserved120 = r.reserved124 = -1;
  r.reserved128 = 1;
  r.reserved132 = 6;
  r.reserved196 = 1;
  r.reserved200 = 1;
  r.reserved208 = 1;
  r.reserved240 = -2;

  PutText<WCHAR>(r.wmName, 256, u" [none]");
  PutText<WCHAR>(r.wmText, 256, u" [none]");
  r.wmAngle = 52;
  r.wmFontSize = 80;
  r.wmPattern = 1;
  r.wmColorRef = 0x00C0C0C0;
  r.wmColorRef2 = 0x00C0C0C0;
  r.printOnScaleToFit = 1;
  r.scalePercent = 100;
  r.scaleFactor = 1.0f;

  r.pagesPerSheet = 1;
  r.reserved1916 = 1;

  r.pin = -1;
  r.reserved3060 = 1;
  r.duplicateJobAppend = 1;
  r.reserved3100 = -1;

  r.reserved3128 = -1;
  r.reserved3172 = 2100;
  r.reserved3176 = 2100;

  r.reserved6188 = 100;
  r.reserved6192 = 1;
  r.ttDownloadMode = 2;
  r.reserved7484 = -1;
  for (DWORD& v : r.reserved7504) v = 1;

  std::memcpy(r.tagBlock, kDefaultTagBlock, sizeof r.tagBlock);
  r.reserved9812 = 0x48425050;
  r.reserved9816 = 0x50524541;

  static const DEVMODEW kNoPublic{};
  WritePublicDefaults(r, param->pPublicDMIn ? *param->pPublicDMIn : kNoPublic);
  WriteUserNames(r);
  const std::optional<std::u16string> country = qv::devmode::UserCountry();
  r.metricLocale = country ? MetricLocaleForCountry(*country) : 0;
  return true;
}
