#include "config/margins.h"

#include <cstdio>
#include <cwchar>

#include "config/block.h"
#include "config/xml_config.h"
#include "platform/ddk/devmode.h"

namespace qv::config {

void PageSizeText(SHORT paperWidth, SHORT paperLength, WCHAR* text, int units) {
  char narrow[64];
  std::snprintf(narrow, sizeof narrow, "%1.2fx%1.2f", paperWidth / 254.0, paperLength / 254.0);
  int i = 0;
  for (; i + 1 < units && narrow[i] != 0; ++i) text[i] = static_cast<WCHAR>(narrow[i]);
  if (units > 0) text[i] = 0;
}

bool ParseMarginText(const WCHAR* text, DWORD values[4]) {
  if (text == nullptr) return false;
  int found = 0;
  const WCHAR* p = text;
  while (*p != 0 && found < 4) {
    while (*p == u'_' || *p == u' ' || *p == u'\t') ++p;
    if (*p < u'0' || *p > u'9') break;
    DWORD value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) value = value * 10 + static_cast<DWORD>(*p - u'0');
    values[found++] = value;
  }
  return found == 4;
}

std::optional<POINTL> XmlMarginOffset(CQVXmlParserCommon& xml, const DEVMODEW& publicDM, const GDIINFO& gdi) {
  WCHAR size[64];
  PageSizeText(publicDM.dmPaperWidth, publicDM.dmPaperLength, size, 64);
  WCHAR* text = nullptr;
  if (!xml.QueryMargins(size, &text)) return std::nullopt;
  DWORD m[4] = {};
  const bool parsed = ParseMarginText(text, m);
  FreeBlock(text);
  if (!parsed) return std::nullopt;
  if (publicDM.dmOrientation == DMORIENT_PORTRAIT)
    return POINTL{static_cast<LONG>(m[0] * gdi.ulLogPixelsX / 1200), static_cast<LONG>(m[1] * gdi.ulLogPixelsY / 1200)};
  return POINTL{static_cast<LONG>(m[2] * gdi.ulLogPixelsY / 1200), static_cast<LONG>(m[3] * gdi.ulLogPixelsX / 1200)};
}

}  // namespace qv::config
