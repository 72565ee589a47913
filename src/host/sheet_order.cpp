#include "host/sheet_order.h"

#include <algorithm>

namespace qv::host {

int BookletSheets(int pages) { return pages <= 0 ? 0 : (pages + 3) / 4; }

std::vector<BookletSide> BookletSides(int pages, bool rightToLeft) {
  const int sheets = BookletSheets(pages);
  const int slots = 4 * sheets;
  std::vector<BookletSide> sides;
  sides.reserve(static_cast<size_t>(2 * sheets));
  for (int sheet = 0; sheet < sheets; ++sheet) {
    // The outer sheet carries the first two and the last two pages; each sheet in from it the
    // next two from each end. Opened flat, the front shows the later page on the left.
    BookletSide front{slots - 2 * sheet, 2 * sheet + 1};
    BookletSide back{2 * sheet + 2, slots - 2 * sheet - 1};
    if (rightToLeft) {
      std::swap(front.left, front.right);
      std::swap(back.left, back.right);
    }
    sides.push_back(front);
    sides.push_back(back);
  }
  return sides;
}

DuplexPasses ManualDuplexPasses(int sides, bool backsFromLast) {
  DuplexPasses passes;
  if (sides <= 0) return passes;
  const int padded = sides + sides % 2;
  for (int side = 1; side <= padded; side += 2) passes.fronts.push_back(side);
  for (int side = 2; side <= padded; side += 2) passes.backs.push_back(side);
  if (backsFromLast) std::reverse(passes.backs.begin(), passes.backs.end());
  return passes;
}

}  // namespace qv::host
