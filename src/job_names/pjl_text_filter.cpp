#include "job_names/pjl_text_filter.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace qv::inject {

namespace {

struct UnitRange {
  WCHAR first;
  WCHAR last;  // inclusive
};

// Ranges the printer's UTF-8 tables do not hold.
constexpr UnitRange kUtf8Ranges[] = {
    {0x007F, 0x009F}, {0x0218, 0x02FF}, {0x0346, 0x035F}, {0x0362, 0x0400}, {0x04FA, 0x0EDB},
    {0x0EDE, 0x10FF}, {0x11FA, 0x1DFF}, {0x1EFA, 0x1FFF}, {0x2047, 0x209F}, {0x20AD, 0x20CF},
    {0x20E2, 0x245F}, {0x24EB, 0x2FFF}, {0x31A0, 0x31FF}, {0x3244, 0x325F}, {0x32B1, 0x32BF},
    {0x33FF, 0x4DFF}, {0xA000, 0xABFF}, {0xD7A4, 0xF8FF}, {0xFA2E, 0xFF00}, {0xFFEF, 0xFFFF},
};

// Single units the UTF-8 tables do not hold (sorted; searched by halving).
constexpr WCHAR kUtf8Units[] = {
    0x0022, 0x002F, 0x01F6, 0x01F7, 0x01F8, 0x01F9, 0x040D, 0x0450, 0x045D, 0x0487, 0x0488, 0x0489,
    0x048A, 0x048B, 0x048C, 0x048D, 0x048E, 0x048F, 0x04C5, 0x04C6, 0x04C9, 0x04CA, 0x04CD, 0x04CE,
    0x04CF, 0x04EC, 0x04ED, 0x04F6, 0x04F7, 0x115A, 0x115B, 0x115C, 0x115D, 0x115E, 0x115F, 0x1160,
    0x11A3, 0x11A4, 0x11A5, 0x11A6, 0x11A7, 0x1E9C, 0x1E9D, 0x1E9E, 0x1E9F, 0x200B, 0x200C, 0x200D,
    0x200E, 0x200F, 0x2028, 0x2029, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x202F, 0x3038, 0x3039,
    0x303A, 0x303B, 0x303C, 0x303D, 0x303E, 0x3040, 0x3095, 0x3096, 0x3097, 0x3098, 0x309F, 0x30A0,
    0x30FF, 0x3100, 0x3101, 0x3102, 0x3103, 0x3104, 0x312D, 0x312E, 0x312F, 0x3130, 0x3165, 0x318F,
    0x321D, 0x321E, 0x321F, 0x327C, 0x327D, 0x327E, 0x32CC, 0x32CD, 0x32CE, 0x32CF, 0x32FF, 0x3377,
    0x3378, 0x3379, 0x337A, 0x33DE, 0x33DF, 0xFF5F, 0xFF60, 0xFFBF, 0xFFC0, 0xFFC1, 0xFFC8, 0xFFC9,
    0xFFD0, 0xFFD1, 0xFFD8, 0xFFD9, 0xFFDD, 0xFFDE, 0xFFDF, 0xFFE7,
};
static_assert(std::size(kUtf8Units) == 116);

constexpr WCHAR kReplacement = u'~';

// What no encoding may carry: it could end the quoted string or break the line.
bool IsNeverCarried(WCHAR unit) { return unit < 0x20 || unit == 0x22 || (unit >= 0x7F && unit <= 0x9F); }

bool IsUtf8Replaced(WCHAR unit) {
  for (const UnitRange& range : kUtf8Ranges)
    if (unit >= range.first && unit <= range.last) return true;
  return std::binary_search(std::begin(kUtf8Units), std::end(kUtf8Units), unit);
}

}  // namespace

bool IsPjlUnitReplaced(WCHAR unit, const char* encoding) {
  if (IsNeverCarried(unit)) return true;
  if (encoding != nullptr && std::strcmp(encoding, "UTF8") == 0) return IsUtf8Replaced(unit);
  // Latin-1 lets C1 controls through (0x80-0x9F); they are refused above all the same.
  if (encoding != nullptr && std::strcmp(encoding, "8bitEncoding") == 0) return unit > 0xFF;
  return unit > 0x7E;
}

int ReplacePjlBreakers(WCHAR* text) {
  if (text == nullptr) return 0;
  int replaced = 0;
  for (WCHAR* p = text; *p != 0; ++p)
    if (IsNeverCarried(*p) || *p == 0x2028 || *p == 0x2029) {
      *p = kReplacement;
      replaced = 1;
    }
  return replaced;
}

int FilterPJLText(WCHAR* text, const char* encoding) {
  if (text == nullptr) return 0;
  int replaced = 0;
  bool onlyReplacement = true;
  for (WCHAR* p = text; *p != 0; ++p) {
    if (IsPjlUnitReplaced(*p, encoding)) {
      *p = kReplacement;
      replaced = 1;
    }
    if (*p != kReplacement) onlyReplacement = false;
  }
  if (replaced && onlyReplacement) text[0] = 0;
  return replaced;
}

}  // namespace qv::inject
