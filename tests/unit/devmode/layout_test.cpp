#include <gtest/gtest.h>

#include "devmode_tool/devmode_fields.h"
#include "devmode/value_tables.h"
#include "platform/ddk/devmode.h"

namespace {

TEST(ValueTables, OptionsMapToTheirPositionComparedExactly) {
  struct Case {
    DWORD (*index)(std::string_view);
    std::string_view option;
    DWORD want;
  };
  const Case cases[] = {
      {PrinterModelIndex, "QVKRM5", 1},      {PrinterModelIndex, "QVPX4410", 6},
      {PrinterModelIndex, "qvkrm5", 0},      {PrinterModelIndex, "QVR9999", 0},
      {ColorModeIndex, "MONOCHROME_MODE", 1}, {ColorModeIndex, "COLOR_MODE", 2},
      {PdlTypeIndex, "PDL_PS", 3},           {PdlTypeIndex, "PDL_QVGL2", 5},
      {MaxResolutionIndex, "PDM_600DPI", 3}, {MaxResolutionIndex, "PDM_1200DPI", 4},
      {MaxResolutionIndex, "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.index(c.option), c.want) << c.option;
}

TEST(PagesPerSheet, CodesAndTheirFallbacks) {
  //                    code: 0  1  2  3  4  5  6   7  8
  const int pages[] = {1, 1, 2, 4, 6, 9, 16, 1, 1};
  const int placed[] = {1, 1, 2, 4, 6, 9, 16, 16, 1};
  for (DWORD code = 0; code < 9; ++code) {
    EXPECT_EQ(PagesPerSheet(code), pages[code]) << code;
    EXPECT_EQ(NupPlacementPages(code), placed[code]) << code;
  }
}

TEST(Binding, DuplexFollowsFlipUpOrientationNupAndBooklet) {
  struct Case {
    DWORD booklet, flipUp, pagesPerSheet;
    SHORT orientation, duplex;
  };
  const Case cases[] = {
      {1, 0, 1, DMORIENT_PORTRAIT, DMDUP_HORIZONTAL},  {0, 0, 1, DMORIENT_PORTRAIT, DMDUP_VERTICAL},
      {0, 0, 2, DMORIENT_PORTRAIT, DMDUP_HORIZONTAL},  {0, 0, 4, DMORIENT_PORTRAIT, DMDUP_HORIZONTAL},
      {0, 0, 3, DMORIENT_PORTRAIT, DMDUP_VERTICAL},    {0, 0, 1, DMORIENT_LANDSCAPE, DMDUP_HORIZONTAL},
      {0, 1, 1, DMORIENT_LANDSCAPE, DMDUP_VERTICAL},   {0, 1, 2, DMORIENT_LANDSCAPE, DMDUP_HORIZONTAL},
      {0, 1, 1, DMORIENT_PORTRAIT, DMDUP_HORIZONTAL},  {0, 2, 1, DMORIENT_PORTRAIT, DMDUP_HORIZONTAL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DuplexForBinding(c.booklet, c.flipUp, c.pagesPerSheet, c.orientation), c.duplex)
        << c.booklet << c.flipUp << c.pagesPerSheet << c.orientation;
  }
}

TEST(Binding, FlipUpIsDerivedFromATurnedOrUnturnedPage) {
  struct Case {
    SHORT orientation, duplex;
    DWORD pagesPerSheet, flipUp;
  };
  const Case cases[] = {
      {DMORIENT_PORTRAIT, DMDUP_HORIZONTAL, 1, 1},  {DMORIENT_PORTRAIT, DMDUP_VERTICAL, 1, 0},
      {DMORIENT_LANDSCAPE, DMDUP_VERTICAL, 1, 1},   {DMORIENT_LANDSCAPE, DMDUP_HORIZONTAL, 1, 0},
      {DMORIENT_PORTRAIT, DMDUP_VERTICAL, 2, 1},    {DMORIENT_LANDSCAPE, DMDUP_HORIZONTAL, 4, 1},
      {DMORIENT_PORTRAIT, DMDUP_SIMPLEX, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FlipUpForDuplex(c.orientation, c.duplex, c.pagesPerSheet), c.flipUp)
        << c.orientation << c.duplex << c.pagesPerSheet;
  }
}

// The tool shows and packs records through this table; a gap or overlap would lose bytes.
TEST(FieldTable, CoversEveryByteOfTheRecordOnce) {
  DWORD next = 0;
  for (const auto& f : qv::devmode::OEMDevModeFields()) {
    EXPECT_EQ(f.offset, next) << f.name;
    next = f.offset + f.size;
  }
  EXPECT_EQ(next, kOEMDevModeSize);
}

}  // namespace
