// The upgrade records: the previous release's lists parsed and saved once in the spooler, and
// tray and media numbers translated by name once the current lists are in place.
#include <gtest/gtest.h>

#include "config/common.h"
#include "devmode_operations/devmode_operation.h"
#include "devmode_operations/upgrade_list.h"
#include "devmode_operations/upgrade_settings.h"
#include "older_record_writer.h"
#include "operation_fixture.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "record_access.h"

namespace {

using qv::devmode::kUpgradeCurrentKey;
using qv::devmode::kUpgradeInfoKey;
using qv::devmode::kUpgradePreviousKey;
using qv::devmode::UpgradeListKind;
using qv::devmode::UpgradeSettingsInfo;
using qv::machine::EncodeDword;
using qv::machine::EncodeMultiString;

struct Entry {
  std::u16string name;
  LONG number;
};

// The previous release's format: name, 16-bit zero, one skipped byte, the number.
std::vector<BYTE> OldList(const std::vector<Entry>& entries) {
  std::vector<BYTE> out;
  for (const Entry& e : entries) {
    for (char16_t c : e.name) out.push_back(static_cast<BYTE>(c)), out.push_back(static_cast<BYTE>(c >> 8));
    out.insert(out.end(), {0, 0, 0xEE});
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(static_cast<DWORD>(e.number) >> (8 * i)));
  }
  return out;
}

std::vector<BYTE> Indices(const std::vector<DWORD>& numbers) {
  std::vector<BYTE> out(numbers.size() * 4);
  std::memcpy(out.data(), numbers.data(), out.size());
  return out;
}

TEST(UpgradeList, ParsesEntriesAndTheOddOffsetTerminator) {
  // U+4100 ends in a zero low byte: the terminator starts at an even offset. 'A' ends in a zero
  // high byte, so the scan meets the two zeros at an odd offset and the name ends a byte later.
  const std::vector<BYTE> value = OldList({{u"Tray 1", 1}, {u"\u4100", 260}, {u"A", -5}});
  const auto list = qv::devmode::ParseUpgradeList(value, 3, qv::devmode::kTrayNameWidth);
  ASSERT_EQ(list.parsed, 3u);
  EXPECT_EQ(list.Name(0), u"Tray 1");
  EXPECT_EQ(list.Name(1), u"\u4100");
  EXPECT_EQ(list.Name(2), u"A");
  EXPECT_EQ(list.numbers, (std::vector<LONG>{1, 260, -5}));
}

TEST(UpgradeList, MalformedEntriesEndTheParsingWithinTheValue) {
  const std::u16string tooLong(25, u'x');  // tray names hold 24 units
  struct Case {
    const char* what;
    std::vector<BYTE> value;
    DWORD count, parsed, kept;
  };
  std::vector<BYTE> cut = OldList({{u"Tray 1", 1}, {u"Tray 2", 2}});
  cut.resize(cut.size() - 1);  // the last number is one byte short
  std::vector<BYTE> unterminated = OldList({{u"Tray 1", 1}});
  unterminated.insert(unterminated.end(), {'T', 0, 'r', 0});
  const Case cases[] = {
      {"a number beyond the value", cut, 2, 1, 2},
      {"a name without terminator", unterminated, 2, 1, 2},
      {"a name longer than the width", OldList({{u"Tray 1", 1}, {tooLong, 2}}), 2, 1, 2},
      {"a count beyond what the value can hold", OldList({{u"Tray 1", 1}}), 0xFFFFFFFF, 1, 2},
      {"an empty value", {}, 9, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto list = qv::devmode::ParseUpgradeList(c.value, c.count, qv::devmode::kTrayNameWidth);
    EXPECT_EQ(list.parsed, c.parsed);
    EXPECT_EQ(list.count, c.kept);
    EXPECT_EQ(list.names.size(), c.kept * qv::devmode::kTrayNameWidth);
    if (c.parsed) {
      EXPECT_EQ(list.Name(0), u"Tray 1");
    }
  }
}

TEST(UpgradeList, BuildMultiSzJoinsNamesAndRefusesAFullWidthName) {
  WCHAR names[3][4] = {{u'A', u'b'}, {}, {u'C'}};
  std::unique_ptr<BYTE[]> block;
  DWORD size = 0;
  ASSERT_TRUE(qv::devmode::BuildMultiSz(&names[0][0], 3, 4, &block, &size));
  ASSERT_EQ(size, 6u + 2u + 4u + 2u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(block.get()), size / 2),
            std::u16string(u"Ab\0\0C\0\0", 7));
  names[1][0] = names[1][1] = names[1][2] = names[1][3] = u'x';
  block.reset();
  EXPECT_FALSE(qv::devmode::BuildMultiSz(&names[0][0], 3, 4, &block, &size));
  EXPECT_FALSE(block);
}

class UpgradeSettingsTest : public qv::testing::OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    qv::testing::AsProcess(u"C:\\Windows\\System32\\spoolsv.exe");
  }
  void Data(std::u16string_view key, std::u16string_view name, DWORD type, const std::vector<BYTE>& bytes) {
    machine_->SetPrinterData(qv::testing::kPrinter, key, name, type, bytes);
  }
  std::optional<qv::machine::RegistryValue> Read(std::u16string_view key, std::u16string_view name) {
    return machine_->PrinterData(qv::testing::kPrinter, key, name);
  }
  void PreviousRelease() {
    Data(u"", u"QVTrayCount", REG_DWORD, EncodeDword(2));
    Data(u"", u"QVTRAYINFOREGDATA", REG_BINARY, OldList({{u"Upper tray", 1}, {u"Tray 3", 3}}));
    Data(u"", u"QVMediaCount", REG_DWORD, EncodeDword(2));
    Data(u"", u"QVMEDIAINFOREGDATA", REG_BINARY, OldList({{u"Plain", 1}, {u"Glossy", 7}}));
  }
  // What the other component writes once the current lists are in place.
  void CurrentLists() {
    for (const auto& [key, trays, media] :
         {std::tuple{kUpgradePreviousKey, std::vector<DWORD>{1, 3}, std::vector<DWORD>{1, 7}},
          std::tuple{kUpgradeCurrentKey, std::vector<DWORD>{257, 260}, std::vector<DWORD>{256, 261}}}) {
      Data(key, u"TrayCount", REG_DWORD, EncodeDword(2));
      Data(key, u"TrayIndices", REG_BINARY, Indices(trays));
      Data(key, u"TrayNames", REG_MULTI_SZ, EncodeMultiString({u"Upper tray", u"Tray 3"}));
      Data(key, u"MediaCount", REG_DWORD, EncodeDword(2));
      Data(key, u"MediaIndices", REG_BINARY, Indices(media));
      Data(key, u"MediaNames", REG_MULTI_SZ, EncodeMultiString({u"Plain", u"Glossy"}));
    }
    Data(kUpgradeInfoKey, u"SaveState", REG_DWORD, EncodeDword(0x00010021));
  }

  qv::config::CQVRenderCommon commonObject_;
  qv::config::CQVRenderCommon* common_ = &commonObject_;
};

TEST_F(UpgradeSettingsTest, TheFirstUpgradeInTheSpoolerSavesThePreviousListsOnce) {
  PreviousRelease();
  UpgradeSettingsInfo(common_).RecordUpgrade(printer_, 0x00010018);
  EXPECT_EQ(Read(kUpgradeInfoKey, u"SaveState")->data, EncodeDword(0xFFFFFFFF));
  EXPECT_EQ(Read(kUpgradePreviousKey, u"TrayCount")->data, EncodeDword(2));
  EXPECT_EQ(Read(kUpgradePreviousKey, u"TrayIndices")->data, Indices({1, 3}));
  EXPECT_EQ(Read(kUpgradePreviousKey, u"TrayNames")->data, EncodeMultiString({u"Upper tray", u"Tray 3"}));
  EXPECT_EQ(Read(kUpgradePreviousKey, u"MediaNames")->data, EncodeMultiString({u"Plain", u"Glossy"}));
  EXPECT_EQ(Read(kUpgradePreviousKey, u"MediaIndices")->data, Indices({1, 7}));
  for (const char16_t* name : {u"QVTrayCount", u"QVTRAYINFOREGDATA", u"QVMediaCount", u"QVMEDIAINFOREGDATA"}) {
    EXPECT_FALSE(Read(u"", name)) << "the previous release's values are deleted";
  }

  // A second conversion finds "SaveState" 0xFFFFFFFF and writes nothing.
  Data(u"", u"QVTrayCount", REG_DWORD, EncodeDword(1));
  Data(u"", u"QVTRAYINFOREGDATA", REG_BINARY, OldList({{u"Other", 9}}));
  UpgradeSettingsInfo(common_).RecordUpgrade(printer_, 0x00010019);
  EXPECT_EQ(Read(kUpgradePreviousKey, u"TrayCount")->data, EncodeDword(2));
  EXPECT_TRUE(Read(u"", u"QVTrayCount"));
}

TEST_F(UpgradeSettingsTest, NothingIsRecordedOutsideTheSpoolerOrForTheRecordedVersion) {
  PreviousRelease();
  qv::testing::AsProcess(u"C:\\Windows\\System32\\PrintIsolationHost.exe");
  UpgradeSettingsInfo(common_).RecordUpgrade(printer_, 0x00010018);
  EXPECT_FALSE(Read(kUpgradeInfoKey, u"SaveState"));

  qv::testing::AsProcess(u"C:\\Windows\\System32\\spoolsv.exe");
  Data(kUpgradeInfoKey, u"SaveState", REG_DWORD, EncodeDword(0x00010018));
  UpgradeSettingsInfo(common_).RecordUpgrade(printer_, 0x00010018);
  UpgradeSettingsInfo(nullptr).RecordUpgrade(printer_, 0x00010017);
  EXPECT_FALSE(Read(kUpgradePreviousKey, u"TrayCount")) << "no lists without the render-common object";
  EXPECT_EQ(Read(kUpgradeInfoKey, u"SaveState")->data, EncodeDword(0xFFFFFFFF))
      << "the state is marked all the same: a list that cannot be saved is not tried again";
  EXPECT_TRUE(Read(u"", u"QVTrayCount"));
}

TEST_F(UpgradeSettingsTest, TranslatesTraysAndMediaByName) {
  CurrentLists();
  UpgradeSettingsInfo info(common_);
  info.SetPrinter(printer_);
  ASSERT_TRUE(info.LoadUpgradeLists());
  struct Case {
    LONG value, fallback, want;
  };
  const Case cases[] = {
      {3, 15, 260},      // tray 3 "Tray 3" is now 260
      {1007, 15, 1261},  // media 7 "Glossy" is now 261, coded as a source
      {2, 15, 15},       // a tray without name takes the fallback
      {1002, 99, 99},    // so does a media-coded source
      {0, 15, 0},
      {-3, 15, 15},
  };
  for (const Case& c : cases) EXPECT_EQ(info.TranslateSource(c.value, c.fallback), c.want) << c.value;
  EXPECT_EQ(info.TranslateIndex(UpgradeListKind::Media, 7, 1), 261);
  EXPECT_EQ(info.TranslateIndex(UpgradeListKind::Media, 2, 1), 1);
}

TEST_F(UpgradeSettingsTest, ApplyUpgradeTranslatesTheConvertedRecordAndThePublicDeviceMode) {
  CurrentLists();
  OEMDevMode r{};
  r.paperASource = 2;  // no name: the fallback of the others becomes 15
  r.paperBSource = 3, r.paperCSource = 1007, r.paperDSource = 5, r.extraSource = 1;
  r.paperFSource = 3;
  r.paperAMedia = 7, r.paperBMedia = 1, r.paperCMedia = 4, r.paperHMedia = 7;
  r.pageRules[0] = {.ruleMedia = 7, .ruleSource = 3, .ruleInUse = 1};
  r.pageRules[1] = {.ruleMedia = 7, .ruleSource = 3, .ruleInUse = 0};
  pubOut_.dmDefaultSource = 3;
  pubOut_.dmMediaType = 9;
  UpgradeSettingsInfo(common_).ApplyUpgrade(printer_, &pubOut_, &r);
  EXPECT_EQ(r.paperASource, 2u);
  EXPECT_EQ(r.paperBSource, 260u);
  EXPECT_EQ(r.paperCSource, 1261u);
  EXPECT_EQ(r.paperDSource, 15u);
  EXPECT_EQ(r.extraSource, 257u);
  EXPECT_EQ(r.paperFSource, 3u) << "pair F keeps its source";
  EXPECT_EQ(r.paperAMedia, 7u) << "pair A keeps its media";
  EXPECT_EQ(r.paperBMedia, 256u);
  EXPECT_EQ(r.paperCMedia, 261u) << "an unknown media takes pair A's translated media";
  EXPECT_EQ(r.paperHMedia, 7u) << "pair H keeps its media";
  EXPECT_EQ(r.pageRules[0].ruleSource, 260u);
  EXPECT_EQ(r.pageRules[0].ruleMedia, 261u);
  EXPECT_EQ(r.pageRules[1].ruleSource, 3u) << "a rule not in use is left alone";
  EXPECT_EQ(pubOut_.dmDefaultSource, 260);
  EXPECT_EQ(pubOut_.dmMediaType, 261u);
}

TEST_F(UpgradeSettingsTest, NoTranslationUntilTheCurrentListsAreConfirmed) {
  CurrentLists();
  Data(kUpgradeInfoKey, u"SaveState", REG_DWORD, EncodeDword(0xFFFFFFFF));
  OEMDevMode r{};
  r.paperBSource = 3;
  UpgradeSettingsInfo(common_).ApplyUpgrade(printer_, &pubOut_, &r);
  EXPECT_EQ(r.paperBSource, 3u);
}

// The whole way: a conversion in the spooler saves the lists; once the current lists are in
// place, the next conversion carries tray 3 to 260 (and leaves the confirmed state alone).
TEST_F(UpgradeSettingsTest, ConversionsInTheSpoolerRecordThenTranslate) {
  PreviousRelease();
  OEMDevMode current = qv::testing::DefaultRecord(pubIn_);
  current.paperBSource = 3;
  const std::vector<BYTE> older = qv::testing::WriteOlderRecord(current, 0x00010018);
  in_ = qv::testing::StoredForm(older.data(), older.size(), 0x00010018);
  OEMDMPARAM param = Param();
  ASSERT_TRUE(qv::devmode::DevModeOperation(common_, OEMDM_CONVERT, &param));
  EXPECT_EQ(Out().paperBSource, 3u);
  EXPECT_EQ(Read(kUpgradePreviousKey, u"TrayNames")->data, EncodeMultiString({u"Upper tray", u"Tray 3"}));

  CurrentLists();
  param = Param();
  ASSERT_TRUE(qv::devmode::DevModeOperation(common_, OEMDM_CONVERT, &param));
  EXPECT_EQ(Out().paperBSource, 260u);
  EXPECT_EQ(Read(kUpgradeInfoKey, u"SaveState")->data, EncodeDword(0x00010021))
      << "the second conversion leaves the confirmed state as it is";
}

}  // namespace
