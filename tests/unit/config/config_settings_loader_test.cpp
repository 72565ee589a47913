// The four loaders and the managed-printer policy on a device played by the fake core driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "config/feature_options.h"
#include "config/margins.h"
#include "config/settings_loader.h"
#include "loader_fixture.h"
#include "platform/win/last_error.h"

namespace qv::testing {
namespace {

using Features = std::map<std::string, std::string>;

struct FlagCase {
  const char* name;
  Features features;
  BOOL OEMPDev::*field;
  BOOL expected;
};

const FlagCase kFlagCases[] = {
    {"PassthroughAbsent", {}, &OEMPDev::bPassthrough, 1},
    {"PassthroughFalse", {{"QVPassthrough", "False"}}, &OEMPDev::bPassthrough, 0},
    {"PassthroughTrue", {{"QVPassthrough", "true"}}, &OEMPDev::bPassthrough, 1},
    {"PageOrderAbsent", {}, &OEMPDev::bManualDuplexEvenFirst, 1},
    {"PageOrderOddFirst", {{"QVManualDuplexPageOrder", "OddPagesFirst"}}, &OEMPDev::bManualDuplexEvenFirst, 0},
    {"PageOrderLowerCase", {{"QVManualDuplexPageOrder", "oddpagesfirst"}}, &OEMPDev::bManualDuplexEvenFirst, 0},
    {"RotateNeither", {}, &OEMPDev::bManualDuplexUserRotate, 1},
    {"RotateOnly180", {{"QVOrientRotate180", "TRUE"}}, &OEMPDev::bManualDuplexUserRotate, 0},
    {"RotateUser", {{"QVManualDuplexPageRotate", "UserRotate"}, {"QVOrientRotate180", "TRUE"}},
     &OEMPDev::bManualDuplexUserRotate, 1},
    {"RotateOther", {{"QVManualDuplexPageRotate", "AutoRotate"}}, &OEMPDev::bManualDuplexUserRotate, 0},
    {"DialogModal", {{"QVManualDuplexDialogModel", "modal"}}, &OEMPDev::bManualDuplexDialogModal, 1},
    {"MapManualFeed", {{"QVMapManualFeedToTray1", "TRUE"}}, &OEMPDev::bMapManualFeedToTray1, 1},
    {"MopierInstalled", {{"DeviceIsMopier", "INSTALLED"}}, &OEMPDev::bDeviceIsMopier, 1},
    {"MopierFalse", {{"DeviceIsMopier", "FALSE"}}, &OEMPDev::bDeviceIsMopier, 0},
    {"Plotvane", {{"QVPrinterClass", "QVPlotvane"}}, &OEMPDev::bPlotvaneClass, 1},
    {"SpeedMechAnyOption", {{"QVSpeedMech", "Whatever"}}, &OEMPDev::bSpeedMech, 1},
    {"FoldStitchStaple", {{"QVReverseOrderForFold_Stitch", "TRUE"}, {"StapleLocation", "StitchingReverse"}},
     &OEMPDev::bReverseOrderForFoldStitch, 1},
    {"FoldStitchOnMfdAsksCanonStaple",
     {{"QVReverseOrderForFold_Stitch", "TRUE"}, {"ProductClass", "QVMFD"}, {"StapleLocation", "StitchingReverse"}},
     &OEMPDev::bReverseOrderForFoldStitch, 0},
    {"AlternateLetterHeadNeedsOwnSpoolPath", {{"AlternateLetterHead", "TRUE"}}, &OEMPDev::bAlternateLetterHead, 0},
    {"SimplexJob", {}, &OEMPDev::bSimplexJob, 1},
    {"TextAsBlack", {{"TextAsBlack", "TRUE"}}, &OEMPDev::bTextAsBlack, 1},
    {"PosterPrinting", {{"QVPosterPrinting", "TRUE"}}, &OEMPDev::bPosterPrinting, 1},
};

class LoaderFlagTest : public LoaderTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(LoaderFlagTest, SetsTheRecordFromTheFeatures) {
  driver_.features = GetParam().features;
  ASSERT_EQ(Load(), pdev_.get());
  EXPECT_EQ(pdev_.get()->*GetParam().field, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Features, LoaderFlagTest, ::testing::ValuesIn(kFlagCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, FreshRecordStartsAsEnablePdevLeavesIt) {
  pdev_->dwPageCount = 7;
  pdev_->dwShowPageCount = 3;
  pdev_->bCaptureToFile = 1;
  ASSERT_EQ(Load(), pdev_.get());
  EXPECT_EQ(pdev_->bManualDuplexFirstPass, 1);
  EXPECT_EQ(pdev_->iWordState, 1u);
  EXPECT_EQ(pdev_->pDM, &pdev_->dmCopy);
  EXPECT_EQ(0, std::memcmp(&pdev_->dmCopy, devMode_.get(), sizeof(OEMDevMode)));
  EXPECT_EQ(pdev_->dwPageCount, 0u);
  EXPECT_EQ(pdev_->dwShowPageCount, 0u);
  EXPECT_EQ(pdev_->bCaptureToFile, 0);
  EXPECT_EQ(pdev_->sOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(pdev_->bSecurePrintAvailable, 0);  // no key provider on this printer
}

TEST_F(LoaderTest, AsksEveryFeatureOncePerEnable) {
  driver_.features = {{"QVXMLFileUsed", "helper.xml"}, {"ManualDuplex", "TRUE"}, {"QVPosterPrinting", "TRUE"},
                      {"QVEnableRAWSpooling", "TRUE"}};
  ASSERT_NE(Load(), nullptr);
  std::set<std::string> distinct(driver_.asked.begin(), driver_.asked.end());
  EXPECT_EQ(distinct.size(), driver_.asked.size());
  EXPECT_TRUE(distinct.count("QVXMLFileUsed"));
  EXPECT_TRUE(distinct.count("#3"));  // the TrueType download format
}

TEST_F(LoaderTest, HookTableTakesTheCoreDriversFunctionsByIndex) {
  auto textOut = reinterpret_cast<PFN>(+[]() -> LONG_PTR { return 1; });
  auto escape = reinterpret_cast<PFN>(+[]() -> LONG_PTR { return 2; });
  DRVFN functions[] = {{INDEX_DrvEscape, escape}, {99, textOut}, {INDEX_DrvTextOut, textOut}};
  DRVENABLEDATA enable{DDI_DRIVER_VERSION_NT5, 3, functions};
  ASSERT_NE(qv::config::LoadSettings(Device(), &gdi_, &devInfo_, &enable, devMode_.get()), nullptr);
  EXPECT_EQ(pdev_->pfnCoreDDI[kCoreTextOut], textOut);
  EXPECT_EQ(pdev_->pfnCoreDDI[kCoreEscape], escape);
  EXPECT_EQ(pdev_->pfnCoreDDI[kCoreStartDoc], nullptr);
}

TEST_F(LoaderTest, WithoutPublicDevModeLoadSettingsFails) {
  device_.devobj.pPublicDM = nullptr;
  SetLastError(0);
  EXPECT_EQ(qv::config::LoadSettings(Device(), &gdi_, &devInfo_, nullptr, devMode_.get()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

TEST_F(LoaderTest, WithoutRecordNothingHappens) {
  device_.devobj.pdevOEM = nullptr;
  const OEMDevMode before = *devMode_;
  qv::config::LoadDevModeDeviceFacts(Device(), devMode_.get());
  qv::config::LoadDeviceFlags(Device());
  EXPECT_EQ(0, std::memcmp(&before, devMode_.get(), sizeof before));
  EXPECT_TRUE(driver_.asked.empty());
}

TEST_F(LoaderTest, GraphicsCapabilities) {
  driver_.features = {{"QVPngPassthrough", "TRUE"}, {"QV_JPEG_Passthrough", "Auto"}};
  devInfo_.flGraphicsCaps2 = GCAPS2_JPEGSRC;
  SetNumber(u"QVPrintProof", 1);
  ASSERT_NE(Load(), nullptr);
  EXPECT_EQ(pdev_->bPngPassthrough, 1);
  EXPECT_EQ(pdev_->bPrintPreview, 1);
  EXPECT_EQ(devInfo_.flGraphicsCaps2 & GCAPS2_PNGSRC, GCAPS2_PNGSRC);
  EXPECT_EQ(devInfo_.flGraphicsCaps2 & GCAPS2_JPEGSRC, 0u);  // a network port is no local kind
  EXPECT_EQ(devInfo_.flGraphicsCaps & GCAPS_DONTJOURNAL, GCAPS_DONTJOURNAL);

  driver_.features = {{"QV_JPEG_Passthrough", "Enable"}};
  ASSERT_NE(Load(), nullptr);
  EXPECT_EQ(devInfo_.flGraphicsCaps2 & GCAPS2_JPEGSRC, GCAPS2_JPEGSRC);
}

TEST_F(LoaderTest, RawSpoolingNeedsCustomRangeAndNoManualDuplex) {
  driver_.features = {{"QVEnableRAWSpooling", "TRUE"}, {"ActualCustomRange", "300000_500000"}};
  devMode_->rawSpooling = 1;
  ASSERT_NE(Load(), nullptr);
  EXPECT_EQ(pdev_->iCustomRangeMin, 300000);
  EXPECT_EQ(pdev_->iCustomRangeMax, 500000);
  EXPECT_EQ(devInfo_.flGraphicsCaps & GCAPS_DONTJOURNAL, GCAPS_DONTJOURNAL);

  driver_.features["ActualCustomRange"] = "300000";  // no largest size: nothing fits
  ASSERT_NE(Load(), nullptr);
  EXPECT_EQ(pdev_->iCustomRangeMax, 0);
  EXPECT_EQ(devInfo_.flGraphicsCaps & GCAPS_DONTJOURNAL, 0u);
}

TEST_F(LoaderTest, DeviceFactsFillTheDevMode) {
  driver_.features = {{"QVPrinterCode", "QVR3100"}, {"QVPDLType", "PDL_PS"}, {"JobRetention", "INSTALLED"},
                      {"TTAsBitmapsSetting", "TTModeOutline"}};
  devMode_->printerModel = 0;
  devMode_->pdlType = 0;
  devMode_->colorMode = 2;
  devMode_->manualDuplexAllowed = 1;
  qv::config::LoadDevModeDeviceFacts(Device(), devMode_.get());
  EXPECT_EQ(devMode_->printerModel, 4u);
  EXPECT_EQ(devMode_->pdlType, 3u);
  EXPECT_EQ(devMode_->colorMode, 2u);  // set already: kept
  EXPECT_EQ(devMode_->jobRetentionInstalled, 1u);
  EXPECT_EQ(devMode_->ttDownloadMode, 2u);
  EXPECT_EQ(devMode_->printProcessorType, 2u);  // winprint
  EXPECT_EQ(devMode_->spoolPath, 2u);
  EXPECT_EQ(devMode_->manualDuplexAllowed, 0u);  // no "ManualDuplex" feature

  devMode_->forceOwnProcessor = 1;
  qv::config::LoadDevModeDeviceFacts(Device(), devMode_.get());
  EXPECT_EQ(devMode_->printProcessorType, 1u);
  EXPECT_EQ(devMode_->spoolPath, 3u);
}

TEST_F(LoaderTest, DeviceFlagsFromTables) {
  driver_.features = {{"QVPJLEncoding", "8bitEncoding"}, {"QVJobAccounting", "unknown"},
                      {"QVPosterPrinting", "TRUE"}, {"QVPosterPrintingOption", "POSTER_4"}};
  driver_.ttDownloadFormat = 2;
  pdev_->iJobAccountingMode = 3;
  qv::config::LoadDeviceFlags(Device());
  EXPECT_EQ(pdev_->iPJLEncoding, 3u);
  EXPECT_EQ(pdev_->iJobAccountingMode, 0u);
  EXPECT_EQ(pdev_->iPosterPrintingOption, 2u);
  EXPECT_EQ(pdev_->iTTDownloadFormat, 2);

  driver_.features = {{"QVPJLEncoding", "utf8"}};  // tables compare exactly: kept
  driver_.ttDownloadFormat.reset();
  qv::config::LoadDeviceFlags(Device());
  EXPECT_EQ(pdev_->iPJLEncoding, 3u);
  EXPECT_EQ(pdev_->iTTDownloadFormat, 2);
}

TEST_F(LoaderTest, FeatureOptionIndexTakesTheLastMatch) {
  constexpr std::string_view table[] = {"A", "B", "A"};
  driver_.features = {{"F", "A"}, {"G", "a"}};
  DWORD index = 77;
  EXPECT_NE(qv::config::FeatureOptionIndex(Device(), u"F", table, 3, &index), 0);
  EXPECT_EQ(index, 2u);
  index = 77;
  EXPECT_EQ(qv::config::FeatureOptionIndex(Device(), u"G", table, 3, &index), 0);
  EXPECT_EQ(qv::config::FeatureOptionIndex(Device(), u"H", table, 3, &index), 0);
  EXPECT_EQ(index, 77u);
}

struct PolicyCase {
  const char* name;
  std::optional<DWORD> disableColor, disableRetention;
  DWORD grayscale, jobStorageMode;
  bool changed;
  DWORD grayscaleAfter;
  SHORT dmColorAfter;
  DWORD retentionAfter;
};

const PolicyCase kPolicyCases[] = {
    {"NoPolicy", {}, {}, 1, 1, false, 1, DMCOLOR_COLOR, 1},
    {"ForceGrey", 0x00000001, {}, 0, 0, true, 1, 1, 1},
    {"ForceGreyEvenWithHighBits", 0x00010001, {}, 1, 0, true, 1, 1, 1},
    {"ColourBackOn", 0x00010000, {}, 1, 0, true, 0, 2, 1},
    {"ColourBackOnNeedsGrey", 0x00010000, {}, 0, 0, false, 0, DMCOLOR_COLOR, 1},
    {"RetentionOff", {}, 1, 0, 2, true, 0, DMCOLOR_COLOR, 0},
    {"RetentionOffNeedsStorageMode", {}, 1, 0, 0, false, 0, DMCOLOR_COLOR, 1},
};

class PolicyTest : public LoaderTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(PolicyTest, ChangesTheDevMode) {
  const PolicyCase& c = GetParam();
  if (c.disableColor) SetNumber(u"HalcDisableColor", *c.disableColor);
  if (c.disableRetention) SetNumber(u"HalcDisableJobRetention", *c.disableRetention);
  devMode_->grayscale = c.grayscale;
  devMode_->jobStorageMode = c.jobStorageMode;
  devMode_->jobRetentionInstalled = 1;
  EXPECT_EQ(qv::config::ApplyManagedPolicy(Device(), devMode_.get()), c.changed);
  EXPECT_EQ(devMode_->grayscale, c.grayscaleAfter);
  EXPECT_EQ(device_.publicDM.dmColor, c.dmColorAfter);
  EXPECT_EQ(devMode_->jobRetentionInstalled, c.retentionAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, PolicyTest, ::testing::ValuesIn(kPolicyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The margin rules on the core driver's page of 5100 x 6600 pixels with margins 100/100 and 120/180.
TEST_F(LoaderTest, SymmetricMarginsTakeTheLargerOfOppositeMargins) {
  qv::config::ApplyMarginRules(*pdev_, gdi_, true, {false, true, false}, [] { return std::optional<POINTL>(); });
  EXPECT_EQ(gdi_.ptlPhysOffset.x, 100);
  EXPECT_EQ(gdi_.ptlPhysOffset.y, 180);
  EXPECT_EQ(gdi_.ulHorzRes, 4900u);
  EXPECT_EQ(gdi_.ulVertRes, 6240u);
  EXPECT_EQ(pdev_->bSymmetricMargins, 1);
  EXPECT_EQ(pdev_->lMarginY, 120);  // the core driver's, recorded before the change
}

TEST_F(LoaderTest, AutoDuplexScalingRecordsMarginsOnly) {
  qv::config::ApplyMarginRules(*pdev_, gdi_, false, {true, false, true}, [] { return std::optional<POINTL>(); });
  EXPECT_EQ(pdev_->bEmulateZentrixMargins, 0);  // only for simplex jobs
  EXPECT_EQ(pdev_->lMarginX, 100);
  EXPECT_EQ(pdev_->lMarginY, 180);
  EXPECT_EQ(pdev_->lImageableWidth, 4900);
  EXPECT_EQ(pdev_->lImageableHeight, 6240);
  EXPECT_EQ(gdi_.ptlPhysOffset.y, 120);
}

TEST_F(LoaderTest, MarginEmulationMovesTheAreaToTheXmlOffset) {
  qv::config::ApplyMarginRules(*pdev_, gdi_, true, {true, false, false},
                               [] { return std::optional<POINTL>(POINTL{150, 150}); });
  EXPECT_EQ(pdev_->lMarginX, 200);
  EXPECT_EQ(pdev_->lMarginY, 180);
  EXPECT_EQ(pdev_->lImageableWidth, 4700);
  EXPECT_EQ(pdev_->lImageableHeight, 6240);
  EXPECT_EQ(gdi_.ptlPhysOffset.x, 150);
  EXPECT_EQ(gdi_.ulHorzRes, 4800u);
  EXPECT_EQ(gdi_.ulVertRes, 6300u);
}

TEST(MarginText, PageSizeAndMarginNumbers) {
  WCHAR size[32];
  qv::config::PageSizeText(2159, 2794, size, 32);
  EXPECT_EQ(std::u16string(size), u"8.50x11.00");
  DWORD m[4];
  ASSERT_TRUE(qv::config::ParseMarginText(u"10_20 30  40", m));
  EXPECT_EQ(m[3], 40u);
  EXPECT_FALSE(qv::config::ParseMarginText(u"10_20_30", m));
}

}  // namespace
}  // namespace qv::testing

namespace qv::testing {
namespace {

// A managed printer whose manual-duplex settings come from its XML configuration. The printer
// description answers every dialog feature the other way, so a value that came from the
// features instead of the file shows.
class ManagedPrinterTest : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    machine_->WriteTextFile(std::u16string(kDriverDir) + u"qvmanaged.xml", R"(<?xml version="1.0"?>
<device><software><component><name>Tarvel</name></component></software><helper><features>
  <feature><name>ManualDuplex</name><prn_grp models="QV MODEL 9">
    <fname name="QVMapManualFeedToTray1" default="TRUE"/>
    <fname name="QVManualDuplexPageOrder" default="OddPagesFirst"/>
  </prn_grp></feature>
  <feature><name>QVManualDuplexDialogItems</name><prn_grp models="QV MODEL 9">
    <fname name="QVManualDuplexDialogItems">
      <option name="MD_1_FACEUP-ROTATE" value="V_11_V_22"/>
      <option name="MD_3_facedown-norotate" value="V_-5_V_7"/>
      <option name="MD_4_FACEUP-ROTATE" value="V_99_V_99"/>
    </fname>
  </prn_grp></feature>
</features><macros/></helper></device>)");
    // Among the driver's files but no configuration: cut off, and one of another product.
    machine_->WriteTextFile(std::u16string(kDriverDir) + u"qvbroken.xml",
                            "<?xml version=\"1.0\"?>\n<device><software><component><name>Tarvel</name>");
    machine_->WriteTextFile(std::u16string(kDriverDir) + u"qvother.xml", R"(<?xml version="1.0"?>
<device><software><component><name>Other</name></component></software><helper><features>
  <feature><name>ManualDuplex</name><prn_grp models="QV MODEL 9">
    <fname name="QVMapManualFeedToTray1" default="TRUE"/>
  </prn_grp></feature>
</features><macros/></helper></device>)");
    AddPrinter(u"QV Managed", {u"QVPS5.DLL", u"qvdriver.ini", u"qvmanaged.xml", u"qvbroken.xml", u"qvother.xml"});
    const std::u16string model = u"QV Model 9";
    machine_->SetPrinterData(u"QV Managed", u"", u"IP_10.0.0.5", REG_SZ,
                             std::span<const BYTE>(reinterpret_cast<const BYTE*>(model.c_str()), (model.size() + 1) * 2));
    DWORD one = 1;
    machine_->SetPrinterData(u"QV Managed", u"", u"HalcyonPrinter", REG_DWORD,
                             std::span<const BYTE>(reinterpret_cast<const BYTE*>(&one), 4));
    ASSERT_TRUE(device_.OpenPrinter(u"QV Managed"));
    // The features alone would give: feed mapping 0, modal 1, even pages first 1, user rotate 1.
    driver_.features = {{"QVXMLFileUsed", "QVManaged.xml"},
                        {"QVOrientRotate180", "TRUE"},
                        {"QVMapManualFeedToTray1", "FALSE"},
                        {"QVManualDuplexDialogModel", "Modal"},
                        {"QVManualDuplexPageOrder", "EvenPagesFirst"},
                        {"QVManualDuplexPageRotate", "UserRotate"}};
  }
};

TEST_F(ManagedPrinterTest, ManualDuplexSettingsComeFromTheXmlConfiguration) {
  devMode_->manualDuplexAllowed = 1;
  ASSERT_EQ(Load(), pdev_.get());
  EXPECT_EQ(devMode_->manualDuplexAllowed, 1u);  // the model has a "ManualDuplex" group
  EXPECT_EQ(devMode_->manualDuplexOffsets[6], 11);
  EXPECT_EQ(devMode_->manualDuplexOffsets[7], 22);
  EXPECT_EQ(devMode_->manualDuplexOffsets[16], -5);
  EXPECT_EQ(devMode_->manualDuplexOffsets[17], 7);
  EXPECT_EQ(pdev_->bMapManualFeedToTray1, 1);
  EXPECT_EQ(pdev_->bManualDuplexDialogModal, 0);
  EXPECT_EQ(pdev_->bManualDuplexEvenFirst, 0);
  EXPECT_EQ(pdev_->bManualDuplexUserRotate, 0);  // no rotate item, and "QVOrientRotate180" exists
}

// Without a usable file the managed printer's values are those of an empty item list, never the
// features' and never left at 0; a file that applies but does not load switches manual duplex
// off as a model without a group does.
struct ManagedCase {
  const char* name;
  const char* xmlOption;  // the option of "QVXMLFileUsed"
  bool rotate180;         // feature "QVOrientRotate180" present
  BOOL map, modal, evenFirst, userRotate;
  DWORD manualDuplexAfter;  // manualDuplex and manualDuplexAllowed, both 1 before
};

void PrintTo(const ManagedCase& c, std::ostream* os) { *os << c.name; }

const ManagedCase kManagedCases[] = {
    {"FromTheFile", "QVManaged.xml", true, 1, 0, 0, 0, 1},
    {"FileNotAmongTheDriverFiles", "Missing.xml", false, 0, 0, 1, 1, 1},
    {"FileNotAmongTheDriverFilesWithRotate180", "Missing.xml", true, 0, 0, 1, 0, 1},
    {"OptionNamingNoXmlFile", "None", false, 0, 0, 1, 1, 1},
    {"DamagedFile", "QVBroken.xml", false, 0, 0, 1, 1, 0},
    {"FileOfAnotherProduct", "qvother.xml", true, 0, 0, 1, 0, 0},
};

class ManagedCaseTest : public ManagedPrinterTest, public ::testing::WithParamInterface<ManagedCase> {};

TEST_P(ManagedCaseTest, DialogValuesAndManualDuplex) {
  const ManagedCase& c = GetParam();
  driver_.features["QVXMLFileUsed"] = c.xmlOption;
  if (!c.rotate180) driver_.features.erase("QVOrientRotate180");
  devMode_->manualDuplexAllowed = 1;
  devMode_->manualDuplex = 1;
  ASSERT_EQ(Load(), pdev_.get());
  EXPECT_EQ(pdev_->bMapManualFeedToTray1, c.map);
  EXPECT_EQ(pdev_->bManualDuplexDialogModal, c.modal);
  EXPECT_EQ(pdev_->bManualDuplexEvenFirst, c.evenFirst);
  EXPECT_EQ(pdev_->bManualDuplexUserRotate, c.userRotate);
  EXPECT_EQ(devMode_->manualDuplexAllowed, c.manualDuplexAfter);
  EXPECT_EQ(devMode_->manualDuplex, c.manualDuplexAfter);
}

INSTANTIATE_TEST_SUITE_P(Files, ManagedCaseTest, ::testing::ValuesIn(kManagedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagedPrinterTest, ModelWithoutGroupLosesManualDuplex) {
  const std::u16string model = u"Another Model";
  machine_->SetPrinterData(u"QV Managed", u"", u"IP_10.0.0.5", REG_SZ,
                           std::span<const BYTE>(reinterpret_cast<const BYTE*>(model.c_str()), (model.size() + 1) * 2));
  devMode_->manualDuplexAllowed = 1;
  devMode_->manualDuplex = 1;
  qv::config::LoadXmlManualDuplexItems(Device(), devMode_.get());
  EXPECT_EQ(devMode_->manualDuplexAllowed, 0u);
  EXPECT_EQ(devMode_->manualDuplex, 0u);
}

}  // namespace
}  // namespace qv::testing
