#include <gtest/gtest.h>

#include <random>

#include "devmode/convert_devmode.h"
#include "devmode/defaults.h"
#include "older_record_writer.h"
#include "record_access.h"
#include "support/bytes.h"

namespace {

using qv::testing::BytesOf;
using qv::testing::ExpectedConversion;
using qv::testing::kOlderVersions;
using qv::testing::OlderLayoutLength;
using qv::testing::OlderPosition;
using qv::testing::WriteAt;
using qv::testing::WriteOlderRecord;

OEMDevMode DefaultRecord() {
  OEMDevMode r{};
  DEVMODEW pub{};
  pub.dmOrientation = DMORIENT_PORTRAIT;
  pub.dmPaperSize = DMPAPER_A4;
  pub.dmColor = DMCOLOR_COLOR;
  OEMDMPARAM param{.cbSize = sizeof(OEMDMPARAM), .pPublicDMIn = &pub};
  EXPECT_TRUE(Defaults(&param, &r));
  return r;
}

template <typename Char>
void PutTerminated(Char* field, std::size_t capacity, std::size_t units, Char fill) {
  for (std::size_t i = 0; i < capacity; ++i) field[i] = i < units ? static_cast<Char>(fill + i % 20) : 0;
}

// A record with different bytes everywhere, whose texts that converters copy as texts are
// terminated (the blocks around them are copied as plain bytes, whatever they hold).
OEMDevMode SourceRecord() {
  OEMDevMode r;
  std::mt19937 rng(7);
  auto* bytes = reinterpret_cast<BYTE*>(&r);
  for (std::size_t i = 0; i < sizeof r; ++i) bytes[i] = static_cast<BYTE>(rng());
  PutTerminated<WCHAR>(r.reserved7220, 82, 81, u'a');
  PutTerminated<char>(r.appFileName, 16, 14, 'A');
  PutTerminated<WCHAR>(r.appPath, 261, 259, u'C');
  PutTerminated<WCHAR>(r.userName, 256, 255, u'u');
  PutTerminated<WCHAR>(r.userDomain, 256, 40, u'D');
  PutTerminated<WCHAR>(r.reserved9236, 256, 255, u'r');
  PutTerminated<WCHAR>(r.presetName, 256, 12, u'P');
  return r;
}

struct Converted {
  bool ok = false;
  OEMDevMode record{};
  ConvertFailure failure;
};

Converted ConvertRecord(const std::vector<BYTE>& older) {
  Converted out;
  out.record = DefaultRecord();
  auto converter = CreateConverter(older.data());
  if (!converter) return out;
  DEVMODEW pub{};
  out.ok = converter->Convert(older.data(), static_cast<DWORD>(older.size()), &pub, &out.record);
  out.failure = converter->LastFailure();
  return out;
}

TEST(Convert, EveryOlderLayoutLandsAtTheCurrentPositionsAndKeepsTheDefaultsElsewhere) {
  const OEMDevMode source = SourceRecord();
  for (DWORD version : kOlderVersions) {
    SCOPED_TRACE(testing::Message() << std::hex << version);
    const std::vector<BYTE> older = WriteOlderRecord(source, version);
    auto converter = CreateConverter(older.data());
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->GetSourceVersion(), version);
    const Converted got = ConvertRecord(older);
    ASSERT_TRUE(got.ok) << (got.failure.what ? got.failure.what : "");
    const OEMDevMode want = ExpectedConversion(source, DefaultRecord(), version);
    EXPECT_BYTES(BytesOf(&want, 0, sizeof want), BytesOf(&got.record, 0, sizeof got.record));
  }
}

TEST(Convert, FieldsMissingFromTheOlderLayoutKeepTheirDefaults) {
  OEMDevMode source = SourceRecord();
  source.wmUseUserName = 1;
  source.pageRules[29].ruleInUse = 1;
  source.secureOption = 7;
  source.forceOwnProcessor = 1;
  struct Case {
    DWORD version;
    std::size_t offset;
    DWORD want;
  };
  const Case cases[] = {
      {0x00010016, offsetof(OEMDevMode, wmUseUserName), 0},
      {0x00010017, offsetof(OEMDevMode, wmUseUserName), 1},
      {0x00010018, offsetof(OEMDevMode, pageRules) + 29 * sizeof(PageRule) + 108, 0},
      {0x00010019, offsetof(OEMDevMode, pageRules) + 29 * sizeof(PageRule) + 108, 1},
      {0x00010020, offsetof(OEMDevMode, secureOption), 0},
      {0x00010014, offsetof(OEMDevMode, forceOwnProcessor), 0},
      {0x00010015, offsetof(OEMDevMode, forceOwnProcessor), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version << " at " << std::dec << c.offset);
    const Converted got = ConvertRecord(WriteOlderRecord(source, c.version));
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(qv::testing::ReadAt<DWORD>(&got.record, c.offset), c.want);
  }
}

TEST(Convert, FoldAdjustmentsOfVersion19ComeFrom13444) {
  std::vector<BYTE> older = WriteOlderRecord(SourceRecord(), 0x00010019);
  WriteAt<DWORD>(older.data(), 13444, 1);
  WriteAt<float>(older.data(), 13448, 2.5f);
  WriteAt<float>(older.data(), 13452, -1.25f);
  const Converted got = ConvertRecord(older);
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.record.foldAdjustUnit, 1u);
  EXPECT_EQ(got.record.foldAdjust1, 2.5f);
  EXPECT_EQ(got.record.foldAdjust2, -1.25f);
}

TEST(Convert, NoConverterForTheStoredFormAnotherSizeOrAnUnknownVersion) {
  std::vector<BYTE> record = WriteOlderRecord(SourceRecord(), 0x00010017);
  EXPECT_TRUE(CreateConverter(record.data()));
  EXPECT_FALSE(CreateConverter(nullptr));
  struct Case {
    std::size_t offset;
    DWORD value;
  };
  for (const Case c : {Case{4, kOEMDevModeStoredSignature}, Case{0, 5097}, Case{8, kOEMDevModeVersion},
                       Case{8, 0x0001001A}, Case{8, 0x00010030}, Case{8, 0x00010013}}) {
    std::vector<BYTE> changed = record;
    WriteAt<DWORD>(changed.data(), c.offset, c.value);
    EXPECT_FALSE(CreateConverter(changed.data())) << c.offset << " = " << std::hex << c.value;
  }
}

// Texts read as texts: the user block's fail the conversion when they do not fit, the program
// group's are cut.
TEST(Convert, AUserTextWithoutTerminatorFailsAndAProgramTextIsCut) {
  const OEMDevMode source = SourceRecord();
  for (std::size_t field : {offsetof(OEMDevMode, userName), offsetof(OEMDevMode, userDomain),
                            offsetof(OEMDevMode, reserved9236)}) {
    std::vector<BYTE> older = WriteOlderRecord(source, 0x00010019);
    const DWORD at = OlderPosition(static_cast<DWORD>(field), 0x00010019);
    for (int i = 0; i < 256; ++i) WriteAt<WCHAR>(older.data(), at + 2 * i, u'x');
    const Converted got = ConvertRecord(older);
    EXPECT_FALSE(got.ok) << field;
    EXPECT_EQ(got.failure.offset, at);
  }

  std::vector<BYTE> older = WriteOlderRecord(source, 0x00010014);
  const DWORD appPath = OlderPosition(offsetof(OEMDevMode, appPath), 0x00010014);
  for (int i = 0; i < 260; ++i) WriteAt<WCHAR>(older.data(), appPath + 2 * i, u'p');
  const DWORD preset = OlderPosition(offsetof(OEMDevMode, presetName), 0x00010014);
  for (int i = 0; i < 256; ++i) WriteAt<WCHAR>(older.data(), preset + 2 * i, u'q');
  const Converted got = ConvertRecord(older);
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(std::u16string(got.record.appPath), std::u16string(259, u'p'));
  EXPECT_EQ(std::u16string(got.record.presetName), std::u16string(255, u'q'));
}

TEST(Convert, RefusesAShortRecordAMismatchedVersionAndATargetWithoutDefaults) {
  const OEMDevMode source = SourceRecord();
  for (DWORD version : kOlderVersions) {
    std::vector<BYTE> older = WriteOlderRecord(source, version);
    older.resize(OlderLayoutLength(version) - 1);
    EXPECT_FALSE(ConvertRecord(older).ok) << std::hex << version;
  }

  std::vector<BYTE> older = WriteOlderRecord(source, 0x00010018);
  auto converter = CreateConverter(older.data());
  ASSERT_TRUE(converter);
  DEVMODEW pub{};
  OEMDevMode target = DefaultRecord();
  EXPECT_FALSE(converter->Convert(older.data(), static_cast<DWORD>(older.size()), nullptr, &target));
  target.dwVersion = 0x00010018;
  EXPECT_FALSE(converter->Convert(older.data(), static_cast<DWORD>(older.size()), &pub, &target));
  target = DefaultRecord();
  WriteAt<DWORD>(older.data(), 8, 0x00010017);  // not the version the converter was made for
  EXPECT_FALSE(converter->Convert(older.data(), static_cast<DWORD>(older.size()), &pub, &target));
  EXPECT_FALSE(converter->CopyHeaderFields(older.data(), &target));
}

}  // namespace
