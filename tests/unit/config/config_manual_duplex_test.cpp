// Manual-duplex decisions, custom-size ranges, half-size forms and the dialog data.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/manual_duplex_checks.h"
#include "loader_fixture.h"

namespace qv::testing {
namespace {

using qv::config::CheckCustomSizeRange;

FORM_INFO_1W Form(const char16_t* name, LONG width, LONG height) {
  return FORM_INFO_1W{FORM_BUILTIN, const_cast<LPWSTR>(name), {width, height}, {0, 0, width, height}};
}

const std::vector<FORM_INFO_1W> kForms = {Form(u"A4", 210000, 297000), Form(u"A3", 297000, 420000),
                                          Form(u"Letter", 215900, 279400), Form(u"11x17", 279400, 431800)};

struct RangeCase {
  const char16_t* range;
  LONG width, length;  // tenths of a millimetre
  int expected;
};

TEST(CustomSizeRange, AnswersFitOutsideOrInvalid) {
  const RangeCase cases[] = {
      {u"8.5x11_11.7x17", 2159, 2794, 1},  // 8.50 x 11.00 in
      {u"8.5x11_11.7x17", 3048, 4572, 2},  // 12.00 x 18.00 in
      {u"11x8.5_17x11.7", 2159, 2794, 0},  // first width above first length
      {u"8.5x11_8x17", 2159, 2794, 0},     // smallest width above largest
      {u"0x11_11.7x17", 2159, 2794, 0},
      {u"8.5x11", 2159, 2794, 0},
      {u"3x5_8.5x14", 2159, 2794, 1},
      {u"3x5_8.4x14", 2159, 2794, 2},
  };
  for (const RangeCase& c : cases)
    EXPECT_EQ(CheckCustomSizeRange({}, c.range, c.length, c.width), c.expected) << std::u16string(c.range).size();
}

TEST(HalfSizeForm, LargeFormsAreMeasuredAsTheirHalf) {
  LONG length = 4200, width = 2970;
  ASSERT_TRUE(qv::config::HalfSizeForm(kForms, length, width));
  EXPECT_EQ(width, 2100);
  EXPECT_EQ(length, 2970);

  length = 2970, width = 2100;  // A4 has no half in the table
  EXPECT_FALSE(qv::config::HalfSizeForm(kForms, length, width));
  EXPECT_EQ(width, 2100);

  // An A3 page is checked against the range with the size of A4 (8.27 x 11.69 in).
  EXPECT_EQ(CheckCustomSizeRange(kForms, u"8x11_9x12", 4200, 2970), 1);
  EXPECT_EQ(CheckCustomSizeRange({}, u"8x11_9x12", 4200, 2970), 2);
}

class ManualDuplexTest : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    devMode_->manualDuplexAllowed = 1;
    devMode_->manualDuplex = 0;
    devMode_->duplex = DMDUP_VERTICAL;
    devMode_->printOnPaper = 0;
  }
  void Check() {
    qv::config::CheckManualDuplexForForm(pdev_.get(), devMode_.get(), &device_.publicDM, device_.devobj.hPrinter);
    qv::config::CheckManualDuplexForMedia(pdev_.get(), devMode_.get(), &device_.publicDM, device_.devobj.hPrinter);
  }
};

TEST_F(ManualDuplexTest, ListedFormOrMediaTurnsManualDuplexOn) {
  SetNumber(u"QVFormCount", 2);
  SetList(u"QVFORMINFOREGDATA", {DMPAPER_A3, DMPAPER_A4, 70});
  Check();
  EXPECT_EQ(devMode_->manualDuplex, 1u);
  EXPECT_EQ(pdev_->bManualDuplexForMedia, 1);
}

TEST_F(ManualDuplexTest, ListBeyondItsCountIsIgnored) {
  SetNumber(u"QVFormCount", 1);
  SetList(u"QVFORMINFOREGDATA", {DMPAPER_A3, DMPAPER_A4});
  SetNumber(u"QVMediaTypeCountRegKey", 5);  // more than the list holds
  SetList(u"QVMediaTypeInfoRegKey", {300});
  devMode_->paperEMedia = 301;
  Check();
  EXPECT_EQ(devMode_->manualDuplex, 0u);
  devMode_->paperEMedia = 300;
  Check();
  EXPECT_EQ(devMode_->manualDuplex, 1u);
}

TEST_F(ManualDuplexTest, CustomSizeOutsideARange) {
  SetNumber(u"QVCustomPaperSizeCount", 2);
  const std::u16string ranges = u"3x5_8.5x11^3x5_7x10";
  machine_->SetPrinterData(kPrinter, u"", u"QVCustomPaperSizeDimensions", REG_SZ,
                           std::span<const BYTE>(reinterpret_cast<const BYTE*>(ranges.c_str()), (ranges.size() + 1) * 2));
  device_.publicDM.dmPaperWidth = 2000;  // 7.87 x 10.00 in: fits the first range, not the second
  device_.publicDM.dmPaperLength = 2540;
  Check();
  EXPECT_EQ(devMode_->manualDuplex, 1u);
}

TEST_F(ManualDuplexTest, NothingWhenNotAllowedOrSimplex) {
  SetNumber(u"QVFormCount", 1);
  SetList(u"QVFORMINFOREGDATA", {DMPAPER_A4});
  devMode_->duplex = DMDUP_SIMPLEX;
  Check();
  devMode_->duplex = DMDUP_VERTICAL;
  devMode_->manualDuplexAllowed = 0;
  Check();
  EXPECT_EQ(devMode_->manualDuplex, 0u);
  EXPECT_EQ(pdev_->bManualDuplexForMedia, 0);
}

TEST_F(ManualDuplexTest, ConstrainedFormsExcludeAlternateLetterhead) {
  pdev_->bAlternateLetterHead = 1;
  SetNumber(u"QVConstraintFormCount", 1);
  SetList(u"QVCONSTRAINTFORMINFOREGDATA", {DMPAPER_A3});
  qv::config::CheckConstrainedForms(pdev_.get(), &device_.publicDM, device_.devobj.hPrinter);
  EXPECT_EQ(pdev_->bAlternateLetterHead, 1);
  SetList(u"QVCONSTRAINTFORMINFOREGDATA", {DMPAPER_A4});
  qv::config::CheckConstrainedForms(pdev_.get(), &device_.publicDM, device_.devobj.hPrinter);
  EXPECT_EQ(pdev_->bAlternateLetterHead, 0);
}

struct TurnCase {
  SHORT orientation;
  DWORD pagesPerSheet, flipUp, booklet;
  bool turned;
};

TEST(BackSide, TurnedByOrientationPagesAndBinding) {
  const TurnCase cases[] = {
      {DMORIENT_PORTRAIT, 1, 0, 0, true},   {DMORIENT_PORTRAIT, 1, 1, 0, false},
      {DMORIENT_PORTRAIT, 2, 0, 0, false},  {DMORIENT_PORTRAIT, 2, 1, 0, true},
      {DMORIENT_PORTRAIT, 4, 1, 0, true},   {DMORIENT_LANDSCAPE, 1, 0, 0, false},
      {DMORIENT_LANDSCAPE, 2, 0, 0, true},  {DMORIENT_PORTRAIT, 2, 1, 1, false},
      {0, 1, 0, 0, false},
  };
  OEMPDev pdev{};
  auto dm = std::make_unique<OEMDevMode>();
  for (const TurnCase& c : cases) {
    pdev.sOrientation = c.orientation;
    dm->pagesPerSheet = c.pagesPerSheet;
    dm->flipUp = c.flipUp;
    dm->booklet = c.booklet;
    EXPECT_EQ(qv::config::IsBackSideTurned(&pdev, dm.get()), c.turned)
        << c.orientation << " " << c.pagesPerSheet << " " << c.flipUp << " " << c.booklet;
  }
}

DWORD At(const std::vector<BYTE>& bytes, std::size_t offset) {
  DWORD v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

TEST(ManualDuplexData, SelectsThePairOfEachGroup) {
  OEMPDev pdev{};
  pdev.bManualDuplexDialogModal = 1;
  pdev.bManualDuplexEvenFirst = 1;
  auto dm = std::make_unique<OEMDevMode>();
  std::memset(dm.get(), 0, sizeof(OEMDevMode));
  for (int i = 0; i < 24; ++i) dm->manualDuplexOffsets[i] = 100 + i;
  std::vector<BYTE> out(2000, 0xEE);

  qv::config::FillManualDuplexData(out.data(), FALSE, &pdev, dm.get());
  EXPECT_EQ(At(out, 1536), 0u);
  EXPECT_EQ(At(out, 1560), 0u);
  EXPECT_EQ(At(out, 1564), 0xEEEEEEEEu);  // only written when manual duplex is on

  dm->manualDuplex = 1;
  dm->faceUpOutput = 1;
  qv::config::FillManualDuplexData(out.data(), TRUE, &pdev, dm.get());
  // Face up, turned: the fourth pair of each group of eight values.
  EXPECT_EQ(At(out, 1536), 106u);
  EXPECT_EQ(At(out, 1540), 107u);
  EXPECT_EQ(At(out, 1544), 114u);
  EXPECT_EQ(At(out, 1552), 122u);
  EXPECT_EQ(At(out, 1556), 123u);
  EXPECT_EQ(At(out, 1560), 1u);
  EXPECT_EQ(At(out, 1564), 1u);
  EXPECT_EQ(At(out, 1568), 1u);
  EXPECT_EQ(At(out, 1572), 0xEEEEEEEEu);
  EXPECT_EQ(At(out, 1584), 0u);
}

}  // namespace
}  // namespace qv::testing
