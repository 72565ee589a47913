#include "realistic_devmode.h"

#include "devmode/defaults.h"
#include "devmode/text_copy.h"

namespace qv::bench {

using qv::devmode::PutText;

DEVMODEW RealisticPublicDevMode() {
  DEVMODEW pub{};
  pub.dmSize = sizeof pub;
  pub.dmOrientation = DMORIENT_PORTRAIT;
  pub.dmPaperSize = DMPAPER_A4;
  pub.dmPaperLength = 2970;
  pub.dmPaperWidth = 2100;
  pub.dmCopies = 1;
  pub.dmColor = DMCOLOR_COLOR;
  pub.dmDuplex = DMDUP_SIMPLEX;
  pub.dmDefaultSource = DMBIN_AUTO;
  pub.dmMediaType = DMMEDIA_STANDARD;
  pub.dmPrintQuality = 600;
  return pub;
}

std::vector<BYTE> RealisticRecord() {
  std::vector<BYTE> bytes(kOEMDevModeSize, 0);
  auto* r = reinterpret_cast<OEMDevMode*>(bytes.data());
  DEVMODEW pub = RealisticPublicDevMode();
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.pPublicDMIn = &pub;
  Defaults(&param, r);
  PutText<WCHAR>(r->wmName, 256, u"Confidential");
  PutText<WCHAR>(r->wmText, 256, u"CONFIDENTIAL - Internal use only");
  PutText<WCHAR>(r->wmFontName, 256, u"Helvetica-Bold");
  r->wmEnabled = 1;
  r->wmAngle = 45;
  PutText<WCHAR>(r->storeUserName, 257, u"ALICE.MUELLER");
  PutText<WCHAR>(r->separatorUserName, 256, u"alice.mueller");
  PutText<WCHAR>(r->userName, 256, u"alice.mueller");
  PutText<WCHAR>(r->userDomain, 256, u"CORP");
  PutText<WCHAR>(r->appPath, 261, u"C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE");
  PutText<WCHAR>(r->appDescription, 32, u"Microsoft Word");
  PutText<char>(r->appFileName, 16, "WINWORD.EXE");
  const char16_t* rules[] = {u"Cover: thick paper from tray 2", u"Chapter pages: yellow", u"Back cover"};
  for (int i = 0; i < 3; ++i) {
    PutText<WCHAR>(r->pageRules[i].ruleText, 50, rules[i]);
    r->pageRules[i].ruleInUse = 1;
    r->pageRules[i].ruleSource = 260 + i;
    r->pageRules[i].ruleMedia = 1 + i;
  }
  return bytes;
}

}  // namespace qv::bench
