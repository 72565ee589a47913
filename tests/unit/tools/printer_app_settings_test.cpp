// The printer application's two tables: a PPD read as IPP capabilities, and a job's IPP
// attributes turned into the host's job request (with the refusals that name the attribute).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "capabilities.h"
#include "job_settings.h"

namespace qv::app {
namespace {

const Capabilities& Sample() {
  static const Capabilities caps = [] {
    std::ifstream in(QV_SAMPLE_PPD, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string error;
    auto ppd = qv::host::PpdFeatures::FromBytes(bytes.str(), error);
    EXPECT_TRUE(ppd) << error;
    return CapabilitiesOf(*ppd);
  }();
  return caps;
}

TEST(PrinterAppCapabilities, TheSamplePpdInIppTerms) {
  const Capabilities& caps = Sample();
  const MediaSize* a4 = FindMedia(caps, "iso_a4_210x297mm");
  ASSERT_NE(a4, nullptr);
  EXPECT_EQ(a4->ppd, "A4");
  EXPECT_EQ(a4->width, 21000);  // the PWG size, for 595 points
  EXPECT_EQ(a4->left, 423);     // 12 points
  EXPECT_EQ(caps.defaultMedia, "iso_a4_210x297mm");
  ASSERT_NE(FindMedia(caps, "na_letter_8.5x11in"), nullptr);
  EXPECT_EQ(FindMedia(caps, "na_letter_8.5x11in")->ppd, "Letter");
  EXPECT_TRUE(caps.duplex);
  EXPECT_EQ(caps.resolutions, (std::vector<int>{600, 1200}));
  ASSERT_TRUE(caps.custom.has_value());
  EXPECT_EQ(caps.custom->maxWidth, 29704);  // 842 points
  ASSERT_EQ(caps.finishings.size(), 2u);
  for (const Finishing& f : caps.finishings) {
    EXPECT_EQ(std::to_string(f.ipp) + " " + f.feature + "=" + f.choice,
              f.ipp == 4 ? "4 StapleLocation=1left" : "5 Punching=2Holes");
  }
  ASSERT_NE(FindIpp(caps.types, "stationery"), nullptr);
  EXPECT_EQ(FindIpp(caps.types, "stationery")->ppd, "Plain");
}

TEST(PrinterAppCapabilities, IppKeywordsForPpdChoices) {
  const std::pair<const char*, const char*> cases[] = {
      {"Tray1", "tray-1"},       {"ManualFeed", "manual"}, {"Plain", "stationery"}, {"LargeCapacity", "large-capacity"},
      {"Upper Tray", "upper-tray"}, {"Tray_2", "tray-2"}, {"", "default"},          {"BIN10", "bin-10"},
  };
  for (const auto& [ppd, ipp] : cases) EXPECT_EQ(IppKeyword(ppd), ipp) << ppd;
}

TEST(PrinterAppJobSettings, PinsTheDeviceModeCanCarry) {
  for (const char* good : {"1234", "0000", "0123", "123456789", "98765"}) EXPECT_EQ(PinProblem(good), "") << good;
  for (const char* bad : {"", "123", "1234567890", "12a4", "01234", "12 34", "-1234"}) {
    EXPECT_NE(PinProblem(bad), "") << bad;
    EXPECT_EQ(PinProblem(bad).find(bad[0] != 0 ? bad : "\x01"), std::string::npos) << "the reason shows the PIN";
  }
}

using Fields = std::vector<std::pair<std::string, std::string>>;

TEST(PrinterAppJobSettings, AttributesBecomeTheJobRequest) {
  IppJob job;
  job.copies = 3;
  job.documentHandling = "separate-documents-uncollated-copies";
  job.sides = "two-sided-short-edge";
  job.media = "na_letter_8.5x11in";
  job.type = "stationery";
  job.colorMode = "monochrome";
  job.orientation = 5;
  job.numberUp = 4;
  job.quality = 5;
  job.finishings = {4, 5};
  job.jobName = "Quarterly report";
  job.user = "anna";
  job.host = "phone.local";
  job.vendor = {{"qv-watermark-text", "DRAFT"}, {"qv-watermark-color", "blue"}, {"qv-booklet", "true"},
                {"qv-mirror", "false"}, {"qv-job-storage", "public"}};
  job.pin = "4711";
  qv::host::JobRequest request;
  ApplyIppJob(job, Sample(), request);
  EXPECT_EQ(request.copies, 3);
  EXPECT_FALSE(request.collate);
  EXPECT_EQ(request.duplex, "short");
  EXPECT_EQ(request.paper, "Letter");
  EXPECT_TRUE(request.gray);
  EXPECT_EQ(request.orientation, "landscape");
  EXPECT_EQ(request.ppdOptions, (Fields{{"MediaType", "Plain"}, {"Resolution", "1200dpi"},
                                        {"StapleLocation", "1left"}, {"Punching", "2Holes"}}));
  EXPECT_EQ(request.fields, (Fields{{"rotate180", "1"},
                                    {"pagesPerSheet", "3"},
                                    {"wmText", "DRAFT"},
                                    {"wmEnabled", "1"},
                                    {"wmPattern", "8"},
                                    {"wmColorIndex", "5"},
                                    {"booklet", "1"},
                                    {"jobRetentionInstalled", "1"},
                                    {"jobStorageMode", "3"},
                                    {"jobRetentionInstalled", "1"},
                                    {"jobStorageMode", "2"},
                                    {"usePin", "1"},
                                    {"pin", "4711"}}));
  EXPECT_EQ(request.title, u"Quarterly report");
  EXPECT_EQ(request.user, u"anna");
  EXPECT_EQ(request.machineName, u"\\\\phone.local");
}

TEST(PrinterAppJobSettings, TextOptionsAsCupsNamesThem) {
  IppJob job;
  job.vendor = {{"cpi", "1"}, {"lpi", "8"}, {"columns", "2"}, {"page-left", "36"}, {"prettyprint", "true"},
                {"wrap", "false"}};
  qv::host::JobRequest request;
  ApplyIppJob(job, Sample(), request);
  EXPECT_EQ(request.text.cpi, 1.0);
  EXPECT_EQ(request.text.lpi, 8.0);
  EXPECT_EQ(request.text.columns, 2);
  EXPECT_EQ(request.text.pageLeft, 36.0);
  EXPECT_FALSE(request.text.pageRight.has_value());
  EXPECT_TRUE(request.text.prettyPrint);
  EXPECT_FALSE(request.text.wrap);
}

TEST(PrinterAppJobSettings, CustomSizesGoToTheHostAsCustomPageSizes) {
  IppJob job;
  job.media = "custom_card_100x150mm";
  job.mediaWidth = 10000;
  job.mediaLength = 15000;
  qv::host::JobRequest request;
  ApplyIppJob(job, Sample(), request);
  EXPECT_EQ(request.paper, "Custom.100.00x150.00mm");
  // A size within a millimetre of a named one is that one.
  job.media = "";
  job.mediaWidth = 21000;
  job.mediaLength = 29700;
  qv::host::JobRequest named;
  ApplyIppJob(job, Sample(), named);
  EXPECT_EQ(named.paper, "A4");
}

TEST(PrinterAppJobSettings, UnsupportedValuesAreRefusedByName) {
  const struct {
    void (*set)(IppJob&);
    const char* named;
  } cases[] = {
      {[](IppJob& j) { j.numberUp = 3; }, "number-up"},
      {[](IppJob& j) { j.sides = "three-sided"; }, "sides"},
      {[](IppJob& j) { j.media = "iso_a0_841x1189mm"; }, "media"},
      {[](IppJob& j) { j.type = "cardboard"; }, "media-type"},
      {[](IppJob& j) { j.resolution = 300; }, "printer-resolution"},
      {[](IppJob& j) { j.finishings = {93}; }, "finishings"},
      {[](IppJob& j) { j.orientation = 7; }, "orientation-requested"},
      {[](IppJob& j) { j.vendor = {{"qv-watermark-size", "4000"}}; }, "qv-watermark-size"},
      {[](IppJob& j) { j.vendor = {{"qv-job-storage", "everywhere"}}; }, "qv-job-storage"},
      {[](IppJob& j) { j.vendor = {{"qv-rotate-180", "maybe"}}; }, "qv-rotate-180"},
      {[](IppJob& j) { j.vendor = {{"qv-unknown", "1"}}; }, "qv-unknown"},
      {[](IppJob& j) { j.vendor = {{"columns", "17"}}; }, "columns"},
      {[](IppJob& j) { j.pin = "12"; }, "job-password"},
  };
  for (const auto& c : cases) {
    IppJob job;
    c.set(job);
    qv::host::JobRequest request;
    try {
      ApplyIppJob(job, Sample(), request);
      ADD_FAILURE() << c.named << " was taken";
    } catch (const qv::host::JobError& e) {
      EXPECT_EQ(e.exitCode, 2);
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace qv::app
