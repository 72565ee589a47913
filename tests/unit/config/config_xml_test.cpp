#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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

Items Query(CQVXmlParserCommon& parser, const char16_t* feature, std::u16string model) {
  Items out;
  XmlItem** items = nullptr;
  int count = 0;
  out.found = parser.QueryItems(feature, model.data(), &items, &count);
  for (int i = 0; i < count; ++i) {
    std::u16string line = std::u16string(items[i]->name) + u"=" + items[i]->defaultValue + u":";
    for (LONG k = 0; k < items[i]->optionCount; ++k)
      line += u" " + std::u16string(items[i]->optionNames[k]) + u"=" + items[i]->optionValues[k];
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

// The fuzz target's seeds: any file is loaded or refused, and both queries answer.
TEST_F(XmlConfigTest, FuzzSeedsLoadOrAreRefused) {
  for (const auto& entry : std::filesystem::directory_iterator(QV_XML_CORPUS_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    Write(text.str());
    CQVXmlParserCommon parser(kXmlPath);
    Margins(parser, u"8.50x11.00");
    Query(parser, u"ManualDuplex", u"QV PRINTER 4500");
  }
}

}  // namespace
