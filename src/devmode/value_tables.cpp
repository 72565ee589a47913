#include "devmode/value_tables.h"

#include "platform/ddk/devmode.h"

DWORD TableIndex(std::span<const std::string_view> table, std::string_view keyword) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i] == keyword) return static_cast<DWORD>(i);
  }
  return 0;
}

int PagesPerSheet(DWORD code) {
  switch (code) {
    case 2: return 2;
    case 3: return 4;
    case 4: return 6;
    case 5: return 9;
    case 6: return 16;
    default: return 1;
  }
}

DWORD PagesPerSheetCode(int pages) {
  for (DWORD code = 1; code <= 6; ++code) {
    if (PagesPerSheet(code) == pages) return code;
  }
  return 0;
}

int NupPlacementPages(DWORD code) { return code == 7 ? 16 : PagesPerSheet(code); }

SHORT DuplexForBinding(DWORD booklet, DWORD flipUp, DWORD pagesPerSheet, SHORT orientation) {
  if (booklet != 0) return DMDUP_HORIZONTAL;
  if (IsRotatingNup(pagesPerSheet)) return DMDUP_HORIZONTAL;
  if (flipUp == 0 && orientation == DMORIENT_PORTRAIT) return DMDUP_VERTICAL;
  if (flipUp == 1 && orientation == DMORIENT_LANDSCAPE) return DMDUP_VERTICAL;
  return DMDUP_HORIZONTAL;
}

DWORD FlipUpForDuplex(SHORT orientation, SHORT duplex, DWORD pagesPerSheet) {
  const bool turned = (orientation == DMORIENT_LANDSCAPE) != IsRotatingNup(pagesPerSheet);
  return duplex == (turned ? DMDUP_VERTICAL : DMDUP_HORIZONTAL) ? 1 : 0;
}
