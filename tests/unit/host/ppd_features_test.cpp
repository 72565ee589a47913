// Custom page sizes against the PPD's range, the groups of the features and the PPD's own
// keywords.
#include "host/ppd_features.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

std::unique_ptr<qv::host::PpdFeatures> SamplePpd() {
  const char* root = std::getenv("QV_TEST_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/examples/QVC4550.PPD", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  auto ppd = qv::host::PpdFeatures::FromBytes(text.str(), error);
  EXPECT_TRUE(ppd) << error;
  return ppd;
}

constexpr const char* kRange = "from 252 x 360 to 842 x 1191 points (88.9 x 127 to 297 x 420.2 mm)";

// 89 x 127 mm up to A3 in the sample PPD; a size outside it, or one that is no number, is
// refused with the value and the range, and the marked size stays what it was.
TEST(PpdCustomSize, OnlySizesWithinThePrintersRangeAreMarked) {
  const struct {
    const char* name;
    bool taken;
    double width, length;  // points, when taken
  } cases[] = {
      {"Custom.200x300mm", true, 566.93, 850.39},
      {"Custom.252x360", true, 252, 360},
      {"Custom.842x1191pt", true, 842, 1191},
      {"Custom.89x127mm", true, 252.28, 360},
      {"Custom.11.69x16.53in", true, 841.68, 1190.16},
      {"Custom.25.2E1x36e+1", true, 252, 360},
      {"Custom.0x0", false, 0, 0},
      {"Custom.-500x-500", false, 0, 0},
      {"Custom.1e308x1e308", false, 0, 0},
      {"Custom.nanxnan", false, 0, 0},
      {"Custom.infxinf", false, 0, 0},
      {"Custom.0x1p9", false, 0, 0},
      {"Custom.300x400abc", false, 0, 0},
      {"Custom.300x", false, 0, 0},
      {"Custom.251x400", false, 0, 0},
      {"Custom.300x1192", false, 0, 0},
      {"Custom.1x1m", false, 0, 0},
      {"Custom", false, 0, 0},
      {"custom.0x0", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ppd = SamplePpd();
    std::string error;
    EXPECT_EQ(ppd->MarkPageSize(c.name, error), c.taken) << error;
    const auto size = ppd->MarkedPageSize();
    ASSERT_TRUE(size);
    if (c.taken) {
      EXPECT_NEAR(size->width, c.width, 0.01);
      EXPECT_NEAR(size->length, c.length, 0.01);
      EXPECT_NE(ppd->EmitCode(qv::host::PpdFeatures::Section::kDocumentSetup).find("*CustomPageSize True"),
                std::string::npos);
    } else {
      EXPECT_EQ(error, std::string("paper \"") + c.name + "\": a custom page size must be " + kRange +
                           " wide and high, given as Custom.WxH with the unit pt, in, ft, cm, mm or m");
      EXPECT_EQ(size->name, "A4") << "a refused size was marked";
      EXPECT_EQ(ppd->EmitCode(qv::host::PpdFeatures::Section::kDocumentSetup).find("CustomPageSize"),
                std::string::npos);
    }
  }
}

// "-o PageSize=..." and "-o PageRegion=..." are held to the same range.
TEST(PpdCustomSize, MarkingTheFeatureChecksTheSizeToo) {
  auto ppd = SamplePpd();
  std::string error;
  for (const char* feature : {"PageSize", "PageRegion", "pagesize"}) {
    EXPECT_FALSE(ppd->Mark(feature, "Custom.0x0", error)) << feature;
    EXPECT_EQ(error.rfind(std::string("feature \"") + feature + "\" option \"Custom.0x0\": a custom page size must be " +
                              kRange,
                          0),
              0u)
        << error;
  }
  EXPECT_TRUE(ppd->Mark("PageSize", "Custom.100x150mm", error)) << error;
  EXPECT_TRUE(ppd->Mark("StapleLocation", "1left", error)) << error;
  EXPECT_FALSE(ppd->MarkPageSize("B9", error));
  EXPECT_EQ(error, "unknown paper \"B9\"");
}

TEST(PpdCustomSize, APrinterWithoutCustomSizesTakesNone) {
  const std::string text =
      "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
      "*LanguageEncoding: ISOLatin1\n*PCFileName: \"SMALL.PPD\"\n*Manufacturer: \"QV\"\n*Product: \"(Small)\"\n"
      "*ModelName: \"Small\"\n*ShortNickName: \"Small\"\n*NickName: \"Small\"\n*PSVersion: \"(3010) 0\"\n"
      "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n*PageSize A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
      "*CloseUI: *PageSize\n*DefaultImageableArea: A4\n*ImageableArea A4: \"12 12 583 830\"\n"
      "*DefaultPaperDimension: A4\n*PaperDimension A4: \"595 842\"\n";
  std::string error;
  auto ppd = qv::host::PpdFeatures::FromBytes(text, error);
  ASSERT_TRUE(ppd) << error;
  EXPECT_FALSE(ppd->MarkPageSize("Custom.200x300mm", error));
  EXPECT_EQ(error, "paper \"Custom.200x300mm\": the printer takes no custom page size");
}

TEST(PpdFeatures, FeaturesKnowTheirGroupAndThePpdItsKeywords) {
  auto ppd = SamplePpd();
  std::map<std::string, std::string> groups;
  for (const auto& feature : ppd->List()) groups[feature.keyword] = feature.group;
  EXPECT_EQ(groups["DuplexUnit"], "InstallableOptions");
  EXPECT_EQ(groups["JobRetention"], "InstallableOptions");
  EXPECT_EQ(groups["QVJobAccounting"], "QVDriver");
  EXPECT_EQ(groups["Duplex"], "General");
  EXPECT_EQ(ppd->Keyword("ModelName"), "QV C4550 PS");
  EXPECT_EQ(ppd->Keyword("NoSuchKeyword"), std::nullopt);
}

}  // namespace
