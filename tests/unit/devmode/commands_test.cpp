#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <utility>

#include "devmode_tool/devmode_commands.h"
#include "devmode_tool/devmode_json.h"
#include "devmode/devmode_zlib.h"
#include "devmode_tool/public_devmode_json.h"
#include "older_record_writer.h"
#include "platform/text/utf.h"
#include "record_access.h"
#include "support/bytes.h"
#include "support/temp_machine.h"

namespace {

using nlohmann::json;
using qv::devmode::DevModeInputError;
using qv::devmode::LoadDevMode;
using qv::testing::BytesOf;
using qv::testing::ReadAt;
using qv::testing::WriteAt;

class DevModeCommands : public qv::testing::MachineTest {
 protected:
  DEVMODEW pub_ = qv::devmode::DefaultPublicDevMode();
};

std::vector<BYTE> Expanded(const std::vector<BYTE>& stored) { return LoadDevMode(stored).expanded; }

TEST_F(DevModeCommands, ShowThenPackGivesBackTheSameBytesAlsoForOddTextsAndFloats) {
  json fields = {{"wmName", "Confidential"}, {"wmEnabled", 1}, {"wmAngle", -45}, {"pin", 1234},
                 {"separatorLines", {"one", "", "three"}}, {"appFileName", "winword.exe"},
                 {"manualDuplexOffsets", {1, -2, 3}}, {"scaleFactor", 0.3},
                 {"pageRules", {{{"ruleText", "Cover"}, {"ruleInUse", 1}, {"ruleSource", 260}}}}};
  std::vector<BYTE> record = qv::devmode::PackDevMode(fields, pub_, true);
  // Bytes that plain JSON values cannot give back: units after a terminator, an unpaired
  // surrogate, an unterminated form name, a NaN.
  auto* r = reinterpret_cast<OEMDevMode*>(record.data());
  r->wmFontName[10] = u'x';
  r->accountId[0] = 0xD800;
  for (WCHAR& c : r->formName) c = u'F';
  r->foldAdjust1 = std::nanf("1");
  // Numbers the plain form refuses because the job stream cannot print them.
  r->scaleFactor = std::nanf("2");
  r->wmFontSize = 0;
  r->scalePercent = 0xFFFFFFFF;
  r->wmPattern = 9;

  qv::devmode::LoadedDevMode loaded{.stored = false, .expanded = record};
  const nlohmann::ordered_json shown = qv::devmode::ShowDevMode(loaded);
  EXPECT_EQ(shown["form"], "expanded");
  EXPECT_EQ(shown["wmName"], "Confidential");
  EXPECT_EQ(shown["pageRules"].size(), 30u);
  EXPECT_TRUE(shown["wmFontName"].is_object());
  for (const char* name : {"scaleFactor", "wmFontSize", "scalePercent", "wmPattern"}) {
    EXPECT_TRUE(shown[name].is_object()) << name;
  }

  const std::vector<BYTE> again = qv::devmode::PackDevMode(json::parse(shown.dump()), pub_, true);
  EXPECT_BYTES(BytesOf(record.data(), 0, record.size()), BytesOf(again.data(), 0, again.size()));
  const std::vector<BYTE> stored = qv::devmode::PackDevMode(json::parse(shown.dump()), pub_, false);
  ASSERT_EQ(stored.size(), kOEMDevModeStoredSize);
  EXPECT_BYTES(BytesOf(record.data(), 0, record.size()), BytesOf(Expanded(stored).data(), 0, kOEMDevModeSize));
}

TEST_F(DevModeCommands, BadFieldsSayWhichFieldAndWhat) {
  struct Case {
    json fields;
    std::string_view message;
  };
  const Case cases[] = {
      {{{"wmNmae", "x"}}, "unknown field \"wmNmae\""},
      {{{"wmName", std::string(256, 'x')}}, "field wmName: text of 256 UTF-16 units is longer than the field (at most 255)"},
      {{{"appFileName", "a-very-long-name.exe"}}, "field appFileName: text of 20 bytes"},
      {{{"copies", 40000}}, "field copies: expected a whole number from -32768 to 32767"},
      {{{"pin", "1234"}}, "field pin: expected a whole number"},
      {{{"pageRules", {{{"ruleColour", 1}}}}}, "unknown field \"pageRules[0].ruleColour\""},
      {{{"tagBlock", "00"}}, "field tagBlock: hex text of 2 digits, expected 128"},
      {{{"dwSignature", kOEMDevModeStoredSignature}}, "field dwSignature: 0x51565549 is not the expanded"},
      {json::array(), "the record: expected an object"},
  };
  for (const Case& c : cases) {
    try {
      qv::devmode::PackDevMode(c.fields, pub_, false);
      ADD_FAILURE() << "accepted " << c.fields.dump();
    } catch (const DevModeInputError& e) {
      EXPECT_NE(std::string_view(e.what()).find(c.message), std::string_view::npos) << e.what();
    }
  }
}

// qvprint --set and the CUPS filter's qv- options read a value with strtod and apply it here,
// as qvdevmode pack does: what no PostScript number carries, and sizes and scales out of range,
// are refused naming the field, and the record keeps its bytes.
TEST_F(DevModeCommands, NumbersTheJobStreamCannotPrintAreRefused) {
  struct Case {
    const char* field;
    const char* text;  // as given on a command line
    std::string_view message;
  };
  const Case cases[] = {
      {"scaleFactor", "nan", "field scaleFactor: expected a number from 0.01 to 10"},
      {"scaleFactor", "-nan", "field scaleFactor: expected a number from 0.01 to 10"},
      {"scaleFactor", "inf", "field scaleFactor: expected a number from 0.01 to 10"},
      {"scaleFactor", "1e999", "field scaleFactor: expected a number from 0.01 to 10"},
      {"scaleFactor", "0", "field scaleFactor: expected a number from 0.01 to 10"},
      {"scaleFactor", "-1", "field scaleFactor: expected a number from 0.01 to 10"},
      {"scaleFactor", "10.5", "field scaleFactor: expected a number from 0.01 to 10"},
      {"foldAdjust1", "nan", "field foldAdjust1: expected a finite number"},
      {"foldAdjust2", "-inf", "field foldAdjust2: expected a finite number"},
      {"wmFontSize", "0", "field wmFontSize: expected a number from 1 to 1000 points"},
      {"wmFontSize", "-80", "field wmFontSize: expected a number from 1 to 1000 points"},
      {"wmFontSize", "1001", "field wmFontSize: expected a number from 1 to 1000 points"},
      {"scalePercent", "0", "field scalePercent: expected a number from 1 to 1000 per cent"},
      {"scalePercent", "4294967295", "field scalePercent: expected a number from 1 to 1000 per cent"},
      {"wmPattern", "9", "field wmPattern: expected a number from 0 to 8"},
  };
  // A whole number when the text is one, else what strtod reads.
  const auto valueOf = [](const char* text) -> json {
    char* end = nullptr;
    const long long whole = std::strtoll(text, &end, 10);
    if (*end == 0) return whole;
    return std::strtod(text, nullptr);
  };
  std::vector<BYTE> record = Expanded(qv::devmode::DefaultDevMode(pub_));
  const std::vector<BYTE> before = record;
  for (const Case& c : cases) {
    const json value = valueOf(c.text);
    try {
      qv::devmode::ApplyField(value, *qv::devmode::FindField(qv::devmode::OEMDevModeFields(), c.field), record.data());
      ADD_FAILURE() << "accepted " << c.field << "=" << c.text;
    } catch (const qv::devmode::FieldError& e) {
      EXPECT_NE(std::string_view(e.what()).find(c.message), std::string_view::npos) << e.what();
    }
  }
  EXPECT_EQ(record, before);
  // The ends of each range are numbers like any other.
  for (const auto& [field, value] : std::initializer_list<std::pair<const char*, json>>{
           {"scaleFactor", 0.01}, {"scaleFactor", 10}, {"wmFontSize", 1}, {"wmFontSize", 1000},
           {"scalePercent", 1}, {"scalePercent", 1000}, {"wmPattern", 0}, {"wmPattern", 8}, {"foldAdjust1", -2.5}}) {
    EXPECT_NO_THROW(qv::devmode::ApplyField(value, *qv::devmode::FindField(qv::devmode::OEMDevModeFields(), field),
                                            record.data()))
        << field << "=" << value.dump();
  }
}

TEST_F(DevModeCommands, ARecordThatDoesNotFitTheStoredFormIsRefused) {
  // Texts of random ideographs leave deflate little to share.
  std::mt19937 rng(3);
  auto noise = [&](std::size_t units) {
    std::u16string t;
    for (std::size_t i = 0; i < units; ++i) t += static_cast<char16_t>(0x4E00 + rng() % 0x5000);
    return qv::text::ToUtf8(t);
  };
  json fields = json::object();
  for (const char* name : {"wmName", "wmText", "wmFontName", "reserved3188", "separatorUserName", "reserved5632",
                           "userName", "userDomain", "reserved9236", "presetName", "storeJobName"}) {
    fields[name] = noise(255);
  }
  try {
    qv::devmode::PackDevMode(fields, pub_, false);
    ADD_FAILURE() << "packed";
  } catch (const DevModeInputError& e) {
    EXPECT_NE(std::string_view(e.what()).find("does not compress into the 5084 bytes"), std::string_view::npos);
  }
}

TEST_F(DevModeCommands, LoadTellsTheFormsApartAndSaysWhatIsWrong) {
  const std::vector<BYTE> stored = qv::devmode::DefaultDevMode(pub_);
  EXPECT_TRUE(LoadDevMode(stored).stored);
  EXPECT_EQ(LoadDevMode(stored).expanded.size(), kOEMDevModeSize);
  EXPECT_FALSE(LoadDevMode(Expanded(stored)).stored);

  struct Case {
    std::vector<BYTE> file;
    std::string_view message;
  };
  std::vector<BYTE> corrupt = stored;
  std::fill(corrupt.begin() + 40, corrupt.end(), 0x5A);
  std::vector<BYTE> alien = stored;
  WriteAt<DWORD>(alien.data(), 4, 0x44434241);
  const Case cases[] = {
      {{1, 2, 3}, "3 bytes, shorter than the 12-byte header"},
      {std::vector<BYTE>(stored.begin(), stored.begin() + 4000), "this one has 4000 (truncated)"},
      {corrupt, "from offset 12 is not a valid zlib stream"},
      {alien, "dwSignature at offset 4 is 0x44434241"},
  };
  for (const Case& c : cases) {
    try {
      LoadDevMode(c.file);
      ADD_FAILURE() << c.message;
    } catch (const DevModeInputError& e) {
      EXPECT_NE(std::string_view(e.what()).find(c.message), std::string_view::npos) << e.what();
    }
  }
}

TEST_F(DevModeCommands, DefaultFollowsThePublicDevMode) {
  const DEVMODEW letter = qv::devmode::PublicDevModeFromJson(
      json{{"dmPaperSize", 1}, {"dmOrientation", 2}, {"dmColor", 1}, {"dmFormName", "Letter"}});
  EXPECT_EQ(letter.dmPaperLength, 2970);  // what JSON does not name stays as in the default
  const std::vector<BYTE> r = Expanded(qv::devmode::DefaultDevMode(letter));
  EXPECT_EQ(ReadAt<SHORT>(r.data(), 108), 1);
  EXPECT_EQ(ReadAt<SHORT>(r.data(), 48), 2);
  EXPECT_EQ(ReadAt<DWORD>(r.data(), 184), 1u);
  EXPECT_THROW(qv::devmode::PublicDevModeFromJson(json{{"dmPaperSise", 1}}), qv::devmode::FieldError);
}

TEST_F(DevModeCommands, ConvertTakesAnOlderStoredRecordToTheCurrentLayout) {
  OEMDevMode source = *reinterpret_cast<const OEMDevMode*>(Expanded(qv::devmode::DefaultDevMode(pub_)).data());
  source.booklet = 1;
  source.userName[0] = u'z';
  const std::vector<BYTE> older = qv::testing::WriteOlderRecord(source, 0x00010017);
  // The stored form of an older layout holds that layout's length.
  std::vector<BYTE> stored(kOEMDevModeStoredSize, 0);
  uLongf length = kStoredStreamLimit;
  ASSERT_EQ(compress2(stored.data() + 12, &length, older.data(), older.size(), 6), Z_OK);
  WriteAt<DWORD>(stored.data(), 0, kOEMDevModeStoredSize);
  WriteAt<DWORD>(stored.data(), 4, kOEMDevModeStoredSignature);
  WriteAt<DWORD>(stored.data(), 8, 0x00010017);

  qv::devmode::LoadedDevMode loaded = LoadDevMode(stored);
  const nlohmann::ordered_json shown = qv::devmode::ShowDevMode(loaded);
  EXPECT_EQ(shown["expandedLength"], older.size());
  EXPECT_EQ(shown["converter"], "ConvertOEMDevModeVer17");

  const std::vector<BYTE> converted = Expanded(qv::devmode::ConvertDevMode(loaded, pub_));
  EXPECT_EQ(ReadAt<DWORD>(converted.data(), 8), kOEMDevModeVersion);
  EXPECT_EQ(ReadAt<DWORD>(converted.data(), 1888), 1u);
  EXPECT_EQ(ReadAt<WCHAR>(converted.data(), 8194), u'z');

  loaded.expanded = converted;
  EXPECT_THROW(qv::devmode::ConvertDevMode(loaded, pub_), DevModeInputError);
  loaded.expanded.resize(13000);
  WriteAt<DWORD>(loaded.expanded.data(), 8, 0x00010017);
  EXPECT_THROW(qv::devmode::ConvertDevMode(loaded, pub_), DevModeInputError);
}

}  // namespace
