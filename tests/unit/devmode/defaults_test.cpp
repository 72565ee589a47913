#include <gtest/gtest.h>

#include "devmode/defaults.h"
#include "devmode/user_facts.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "record_access.h"
#include "support/bytes.h"
#include "support/temp_machine.h"

namespace {

using qv::testing::BytesOf;
using qv::testing::ReadAt;
using qv::testing::Utf16Bytes;
using qv::testing::WriteAt;

DEVMODEW PortraitA4Colour() {
  DEVMODEW dm{};
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = DMPAPER_A4;
  dm.dmPaperLength = 2970;
  dm.dmPaperWidth = 2100;
  dm.dmColor = DMCOLOR_COLOR;
  dm.dmDuplex = DMDUP_SIMPLEX;
  dm.dmDefaultSource = DMBIN_AUTO;
  dm.dmMediaType = DMMEDIA_STANDARD;
  return dm;
}

OEMDevMode DefaultsFor(const DEVMODEW& pub) {
  OEMDevMode r{};
  OEMDMPARAM param{.cbSize = sizeof(OEMDMPARAM), .pPublicDMIn = const_cast<DEVMODEW*>(&pub)};
  EXPECT_TRUE(Defaults(&param, &r));
  return r;
}

class DefaultsTest : public qv::testing::MachineTest {
 protected:
  void SetUp() override {
    machine_->SetCurrentUser({u"alice.m\u00fcller", u"CORP", u"S-1-5-21-1-2-3-1105", 1});
    machine_->SetCountry(49);
  }
};

// The whole record, written out from the layout's table of defaults at their offsets.
TEST_F(DefaultsTest, PortraitA4ColourRecordHoldsEveryDefaultAtItsOffset) {
  std::vector<BYTE> want(kOEMDevModeSize, 0);
  auto u32 = [&](std::size_t at, DWORD v) { WriteAt<DWORD>(want.data(), at, v); };
  auto i16 = [&](std::size_t at, SHORT v) { WriteAt<SHORT>(want.data(), at, v); };
  auto text = [&](std::size_t at, std::u16string_view t) { std::memcpy(want.data() + at, t.data(), t.size() * 2); };
  auto bytes = [&](std::size_t at, std::string_view b) { std::memcpy(want.data() + at, b.data(), b.size()); };
  u32(0, 5096), u32(4, 0x51564544), u32(8, 0x00010021), u32(24, 1);
  i16(48, 1), i16(50, 1), i16(52, 100), i16(108, 9), i16(110, 2970), i16(112, 2100);
  u32(116, 0xFFFFFFFF), u32(120, 0xFFFFFFFF), u32(124, 0xFFFFFFFF), u32(128, 1), u32(132, 6);
  u32(184, 0), u32(196, 1), u32(200, 1), u32(208, 1), u32(240, 0xFFFFFFFE);
  text(248, u" [none]"), text(760, u" [none]");
  u32(1784, 52), u32(1788, 80), u32(1796, 1), u32(1804, 0x00C0C0C0), u32(1812, 0x00C0C0C0);
  u32(1832, 9), u32(1836, 1), u32(1840, 100), u32(1856, 0x3F800000);  // scaleFactor 1.0f
  u32(1892, 1), u32(1916, 1), u32(1940, 0xFFFFFFFF);
  u32(3060, 1), u32(3072, 1), u32(3100, 0xFFFFFFFF);
  for (std::size_t at : {3104, 3116, 3140, 3148, 4756, 7604, 7612, 7620, 7628}) u32(at, 7), u32(at + 4, 1);
  u32(3128, 0xFFFFFFFF), u32(3172, 2100), u32(3176, 2100);
  u32(6188, 100), u32(6192, 1), u32(7480, 2), u32(7484, 0xFFFFFFFF);
  for (int i = 0; i < 25; ++i) u32(7504 + 4 * i, 1);
  bytes(9748, "IPACDRWDSGATCAPI");
  bytes(9764, "\x1b\x3b\xab\x46\x87\x34\xe8\x45\x81\xd4\xdf\x38\x13\x51\x3b\x4b");
  bytes(9796, std::string_view("\x00\x69\x9a\xdd\x85\x26\xf8\x45\x89\x25\xea\x39\xaa\x10\x78\xc8", 16));
  u32(9812, 0x48425050), u32(9816, 0x50524541);
  text(1944, u"ALICE.M\u00dcLLER");
  text(4764, u"alice.m\u00fcller");
  u32(4736, 1);  // Germany uses A4

  const OEMDevMode r = DefaultsFor(PortraitA4Colour());
  EXPECT_BYTES(BytesOf(want.data(), 0, want.size()), BytesOf(&r, 0, sizeof r));
}

TEST_F(DefaultsTest, MonochromeAndNegativeSourcesAreWidenedWithTheirSign) {
  DEVMODEW pub = PortraitA4Colour();
  pub.dmColor = DMCOLOR_MONOCHROME;
  pub.dmDefaultSource = -3;
  pub.dmPaperSize = -2;
  pub.dmMediaType = 0x80000001;
  const OEMDevMode r = DefaultsFor(pub);
  EXPECT_EQ(ReadAt<DWORD>(&r, 184), 1u);
  EXPECT_EQ(ReadAt<DWORD>(&r, 1832), 0xFFFFFFFEu);
  for (std::size_t at : {3104, 3116, 3140, 3148, 4756, 7604, 7612, 7620, 7628}) {
    EXPECT_EQ(ReadAt<DWORD>(&r, at), 0xFFFFFFFDu) << at;
    EXPECT_EQ(ReadAt<DWORD>(&r, at + 4), 0x80000001u) << at;
  }
  pub.dmColor = 0;  // only colour (2) prints in colour
  EXPECT_EQ(DefaultsFor(pub).grayscale, 1u);
}

TEST_F(DefaultsTest, LongUserNamesAreCutToTheirFields) {
  machine_->SetCurrentUser({std::u16string(256, u'n'), u"CORP", u"S-1-5-21-1-2-3-1106", 1});
  const OEMDevMode r = DefaultsFor(PortraitA4Colour());
  EXPECT_EQ(std::u16string(r.storeUserName), std::u16string(256, u'N'));
  EXPECT_EQ(std::u16string(r.separatorUserName), std::u16string(255, u'n'));
}

TEST(Defaults, FailsWithInvalidDataWithoutParamOrRecord) {
  OEMDevMode r{};
  OEMDMPARAM param{.cbSize = sizeof(OEMDMPARAM)};
  SetLastError(0);
  EXPECT_FALSE(Defaults(nullptr, &r));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  SetLastError(0);
  EXPECT_FALSE(Defaults(&param, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

TEST(MetricLocale, LetterCountriesGiveZeroAndEveryOtherCodeOne) {
  struct Case {
    std::u16string_view country;
    DWORD metric;
  };
  const Case cases[] = {
      {u"0", 0},   {u"1", 0},   {u"2", 0},   {u"3", 1},   {u"49", 1},  {u"50", 0},  {u"52", 0},
      {u"59", 0},  {u"60", 1},  {u"499", 1}, {u"500", 0}, {u"599", 0}, {u"600", 1}, {u"-1", 1},
      {u"-52", 1}, {u"abc", 0}, {u"", 0},    {u"44x", 1}, {u" 1", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MetricLocaleForCountry(c.country), c.metric) << std::string(c.country.begin(), c.country.end());
  }
}

}  // namespace
