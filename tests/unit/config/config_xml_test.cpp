#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/block.h"
#include "config/xml_config.h"
#include "fixture_modules.h"
#include "platform/text/utf.h"
#include "support/temp_machine.h"

namespace {

using qv::config::CQVXmlParserCommon;
using qv::config::FreeBlock;
using qv::config::XmlItem;

constexpr const char16_t* kXmlPath = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVHELPER.XML";

class XmlConfigTest : public qv::testing::MachineTest {
 protected:
  void Write(std::string_view text) { machine_->WriteTextFile(kXmlPath, text); }
  void WriteFixture() { Write(qv::testing::FixtureText("helper.xml")); }
};

std::u16string Margins(CQVXmlParserCommon& parser, const char16_t* pageSize) {
  WCHAR* text = nullptr;
  if (!parser.QueryMargins(pageSize, &text)) return u"<none>";
  std::u16string out(text);
  FreeBlock(text);
  return out;
}

struct Items {
  std::vector<std::u16string> lines;  // "name=default: option=value ..."
  bool found = false;
};

// An attribute text of an item; "<none>" when the attribute was missing.
std::u16string Text(const WCHAR* text) { return text ? std::u16string(text) : u"<none>"; }

Items Query(CQVXmlParserCommon& parser, const char16_t* feature, std::u16string model) {
  Items out;
  XmlItem** items = nullptr;
  int count = 0;
  out.found = parser.QueryItems(feature, model.data(), &items, &count);
  for (int i = 0; i < count; ++i) {
    std::u16string line = Text(items[i]->name) + u"=" + Text(items[i]->defaultValue) + u":";
    for (LONG k = 0; k < items[i]->optionCount; ++k)
      line += u" " + Text(items[i]->optionNames[k]) + u"=" + Text(items[i]->optionValues[k]);
    out.lines.push_back(line);
  }
  qv::config::FreeXmlItems(items, count);
  return out;
}

TEST_F(XmlConfigTest, MarginsComeFromTheMatchingCaseOrTheDefault) {
  WriteFixture();
  CQVXmlParserCommon parser(kXmlPath);
  ASSERT_TRUE(parser.IsLoaded());
  struct Case {
    const char16_t* pageSize;
    const char16_t* margins;
  };
  for (const Case& c : {Case{u"8.50x11.00", u"12_12_12_12"}, Case{u"8.27x11.69", u"10 10 10 10"},
                        Case{u"5.50x8.50", u"<none>"},  // an empty data text
                        Case{u"11.00x17.00", u"5_5_5_5"}}) {
    EXPECT_EQ(Margins(parser, c.pageSize), c.margins) << qv::text::ToUtf8(c.pageSize);
  }
  WCHAR* text = nullptr;
  EXPECT_FALSE(parser.QueryMargins(u"8.50x11.00", nullptr));
  EXPECT_EQ(text, nullptr);
  // No page size is no case (not the first one), nor the default.
  EXPECT_FALSE(parser.QueryMargins(nullptr, &text));
  EXPECT_EQ(text, nullptr);

  Write("<device><software><component><name>Tarvel</name></component></software><helper><features><feature>"
        "<name>QV_Emulate_Margins</name><switch><name>Paper_Dimensions</name><case><name>A</name><data>1</data>"
        "</case></switch></feature></features><macros/></helper></device>");
  CQVXmlParserCommon noDefault(kXmlPath);
  ASSERT_TRUE(noDefault.IsLoaded());
  EXPECT_EQ(Margins(noDefault, u"A"), u"1");
  EXPECT_EQ(Margins(noDefault, u"B"), u"<none>");
}

TEST_F(XmlConfigTest, ItemsOfTheFirstGroupThatListsTheModel) {
  WriteFixture();
  CQVXmlParserCommon parser(kXmlPath);
  Items items = Query(parser, u"manualduplex", u"qv printer 4500");  // a substring of a longer name
  ASSERT_TRUE(items.found);
  EXPECT_EQ(items.lines, (std::vector<std::u16string>{u"MDPages=Even: Even=1 Odd=2", u"MDRotate=Off:"}));
  // Listed only by its hash, written in upper case in the file.
  EXPECT_EQ(Query(parser, u"ManualDuplex", u"QV Hashed 7000").lines,
            (std::vector<std::u16string>{u"MDHashed=On: On=1"}));
  EXPECT_FALSE(Query(parser, u"ManualDuplex", u"Another model").found);
  EXPECT_FALSE(Query(parser, u"NoSuchFeature", u"QV PRINTER 4500").found);
  // A model containing DEFAULT is its own hash.
  EXPECT_EQ(Query(parser, u"QVManualDuplexDialogItems", u"default").lines,
            (std::vector<std::u16string>{u"DialogStyle=Simple: Simple=0"}));
  // Without outputs: only whether there is a group; the model is upper-cased in place.
  std::u16string model = u"qv printer 4500dn";
  EXPECT_TRUE(parser.QueryItems(u"ManualDuplex", model.data(), nullptr, nullptr));
  EXPECT_EQ(model, u"QV PRINTER 4500DN");
}

TEST_F(XmlConfigTest, FilesThatDoNotCountAnswerNothing) {
  const char* files[] = {
      "<device><software><component><name>tarvel</name></component></software><helper><features/><macros/></helper>"
      "</device>",
      "<device><software><component><name>Tarvel</name></component></software></device><device/>",
      "<device><software><component><name>Tarvel</name>",
      "",
  };
  for (const char* file : files) {
    Write(file);
    CQVXmlParserCommon parser(kXmlPath);
    EXPECT_FALSE(parser.IsLoaded()) << file;
    EXPECT_EQ(Margins(parser, u"8.50x11.00"), u"<none>");
    EXPECT_FALSE(Query(parser, u"ManualDuplex", u"QV PRINTER 4500").found);
  }
  CQVXmlParserCommon missing(u"C:\\nowhere.xml");
  EXPECT_FALSE(missing.IsLoaded());
}

TEST_F(XmlConfigTest, AnEarlierFeatureWithoutNameHidesTheLaterOnes) {
  Write("<device><software><component><name>Tarvel</name></component></software><helper><features>"
        "<feature><name>  </name></feature><feature><name>ManualDuplex</name><prn_grp models='X'>"
        "<fname name='a' default='b'/></prn_grp></feature></features><macros/></helper></device>");
  CQVXmlParserCommon parser(kXmlPath);
  ASSERT_TRUE(parser.IsLoaded());
  EXPECT_FALSE(Query(parser, u"ManualDuplex", u"X").found);
}

// The features of a "helper" nested in another come where they stand in the file, so the
// nameless one before the margins hides them.
TEST_F(XmlConfigTest, NestedHelpersKeepTheFeaturesInDocumentOrder) {
  Write("<device><software><component><name>Tarvel</name></component></software><helper>"
        "<helper><features><feature><name/></feature></features></helper>"
        "<features><feature><name>QV_Emulate_Margins</name><switch><name>Paper_Dimensions</name>"
        "<case_default><data>1_1_1_1</data></case_default></switch></feature></features><macros/></helper></device>");
  CQVXmlParserCommon parser(kXmlPath);
  ASSERT_TRUE(parser.IsLoaded());
  ASSERT_EQ(parser.List(1).size(), 2u);
  EXPECT_EQ(parser.List(1)[0].node().child("name").text().get(), std::string());
  EXPECT_EQ(Margins(parser, u"8.50x11.00"), u"<none>");
}

TEST_F(XmlConfigTest, TheCountrySelectsTheJapaneseSections) {
  WriteFixture();
  {
    CQVXmlParserCommon parser(kXmlPath);
    EXPECT_EQ(parser.List(4).first().node().name(), std::string("presetenglish"));
    EXPECT_EQ(parser.List(19).size(), 1u);
  }
  machine_->SetCountry(81);
  CQVXmlParserCommon parser(kXmlPath);
  EXPECT_EQ(CQVXmlParserCommon::GetCountryCode(), 81);
  EXPECT_EQ(parser.List(4).first().node().name(), std::string("presetjapanese"));
  EXPECT_EQ(parser.List(19).size(), 2u);
  EXPECT_EQ(parser.List(3).size(), 2u);
  EXPECT_EQ(parser.List(15).size(), 2u);

  Write("<device><software><component><name>Tarvel</name></component></software><helper><features/><macros/>"
        "<presets><presetenglish/></presets></helper></device>");
  CQVXmlParserCommon english(kXmlPath);
  EXPECT_EQ(english.List(4).first().node().name(), std::string("presetenglish"));
  EXPECT_TRUE(english.List(19).empty());
}

// The fuzz target's seeds, each with what it must give: whether it loads, the margins of
// 8.50x11.00 and the "ManualDuplex" items of a model. A seed without a row fails, so every new
// seed states its outcome.
TEST_F(XmlConfigTest, FuzzSeedsLoadOrAreRefused) {
  struct Seed {
    bool loaded;
    std::u16string margins;
    std::u16string model;
    std::vector<std::u16string> items;  // empty: no group for the model
  };
  const std::map<std::string, Seed> seeds = {
      {"ansi_text.xml", {true, u"<none>", u"QV", {u"\u00e9t\u00e9=<none>: a=<none> <none>=b"}}},
      {"empty_name_first.xml", {true, u"<none>", u"QV PRINTER 4500", {}}},
      {"helper.xml", {true, u"12_12_12_12", u"QV PRINTER 4500", {u"MDPages=Even: Even=1 Odd=2", u"MDRotate=Off:"}}},
      {"nested_helper.xml", {true, u"<none>", u"QV PRINTER 4500", {}}},
      {"truncated.xml", {false, u"<none>", u"QV PRINTER 4500", {}}},
      {"two_roots.xml", {false, u"<none>", u"QV PRINTER 4500", {}}},
      {"wrong_component.xml", {false, u"<none>", u"QV PRINTER 4500", {}}},
  };
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QV_XML_CORPUS_DIR)) {
    const std::string file = entry.path().filename().string();
    const auto expected = seeds.find(file);
    ASSERT_NE(expected, seeds.end()) << "no expected outcome for the seed " << file;
    ++seen;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    Write(text.str());
    CQVXmlParserCommon parser(kXmlPath);
    EXPECT_EQ(parser.IsLoaded(), expected->second.loaded) << file;
    EXPECT_EQ(Margins(parser, u"8.50x11.00"), expected->second.margins) << file;
    Items items = Query(parser, u"ManualDuplex", expected->second.model);
    EXPECT_EQ(items.found, !expected->second.items.empty()) << file;
    EXPECT_EQ(items.lines, expected->second.items) << file;
  }
  EXPECT_EQ(seen, seeds.size()) << "a row without its seed";
}

}  // namespace
