// The merge's field groups, by property: a source whose every field holds a distinctive value is
// merged at the same version and at another version, and each field of the result is compared
// with what its group's column says (copied, the default, zero, the public device mode's).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "devmode_tool/devmode_fields.h"
#include "devmode_operations/merge.h"
#include "devmode/text_copy.h"
#include "operation_fixture.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "record_access.h"
#include "support/bytes.h"

namespace {

using qv::devmode::FieldInfo;
using qv::devmode::FieldKind;
using qv::testing::BytesOf;

enum class Expect { Copied, Defaults, Zero };

struct Group {
  int order;
  std::vector<std::string_view> fields;
  Expect same, other;
};

// The rows of the merge, with the fields whose rule is not a plain column (group 1, the public
// refreshes of group 3, grayscale and reserved196 of group 4) checked on their own below.
const std::vector<Group>& Groups() {
  static const std::vector<Group> groups = {
      {2,
       {"printerModel", "colorMode", "pdlType", "printProcessorType", "reserved28", "reserved32", "spoolPath",
        "outputMode", "reserved44", "ttDownloadMode", "reserved7220", "reserved9236", "reserved7484", "appFileName",
        "appPath", "appFlags", "reserved116", "reserved120", "reserved124", "rawSpooling", "reserved13476",
        "presetName", "reserved9228", "reserved9232", "forceOwnProcessor"},
       Expect::Copied, Expect::Zero},
      {3, {"orientation", "duplex", "scale", "combinedMediaEmf"}, Expect::Copied, Expect::Defaults},
      {3, {"paperSize", "paperLength", "paperWidth"}, Expect::Copied, Expect::Copied},
      {4,
       {"reserved128", "reserved132", "reserved136", "reserved188", "reserved192", "reserved200", "reserved204",
        "reserved208", "reserved212", "reserved240"},
       Expect::Copied, Expect::Defaults},
      {5,
       {"wmName", "wmText", "wmFontName", "wmAngle", "wmFontSize", "wmAngleMode", "wmPattern", "wmStyle",
        "wmColorRef", "wmColorIndex", "wmColorRef2", "reserved1820", "wmEnabled", "printOnPaper", "printOnPaperSize",
        "printOnScaleToFit", "scalePercent", "wmFirstPageOnly", "scaleFactor", "reserved1860", "wmUseUserName"},
       Expect::Copied, Expect::Defaults},
      {6, {"reserved9220", "largePageResolution", "reserved9226"}, Expect::Copied, Expect::Zero},
      {7,
       {"pageBorders", "reserved1872", "rotate180", "reserved1880", "mirrorImage", "booklet", "pagesPerSheet",
        "faceUpOutput", "flipUp", "manualDuplex", "reserved1908", "reserved1912", "reserved1916", "faceUpOutputAlt",
        "manualDuplexAllowed", "reserved7504"},
       Expect::Copied, Expect::Defaults},
      {8,
       {"jobRetentionInstalled", "reserved1932", "usePin", "pin", "storeUserName", "storeJobName", "jobStorageMode",
        "storageRule", "storageWithDisk", "storageWithoutDisk", "storageNeedsRetention", "storageMinMemory",
        "hardDiskInstalled", "retentionInstalled", "installedMemory", "reserved3048", "userNameFixed",
        "customJobName", "reserved3060", "jobCountFrozen", "duplicateJobCheck", "duplicateJobAppend", "jobNumbering",
        "jobCounterNew", "remoteQueue", "secureOption", "securePrint", "reserved3096", "reserved3100"},
       Expect::Copied, Expect::Defaults},
      {9,
       {"separatorPage", "separatorOption", "separatorSource", "separatorMedia", "separatorUserName",
        "separatorLines"},
       Expect::Copied, Expect::Defaults},
      {10,
       {"paperASource", "paperAMedia", "mixedPaper", "paperBSource", "paperBMedia", "reserved3124", "reserved3128",
        "reserved3132", "reserved3136", "paperCSource", "paperCMedia", "paperDSource", "paperDMedia",
        "maxResolution", "extraSource", "reserved3164", "reserved3168", "reserved3172", "reserved3176",
        "reserved3180", "reserved3184", "reserved3188", "reserved3704", "reserved3708", "reserved3712",
        "metricLocale", "reserved4740", "reserved4744", "paperESource", "paperEMedia", "paperFSource",
        "paperFMedia", "paperGSource", "paperGMedia", "paperHSource", "paperHMedia", "reserved7636", "reserved7640",
        "reserved7644", "reserved7648"},
       Expect::Copied, Expect::Defaults},
      {11, {"manualDuplexOffsets"}, Expect::Copied, Expect::Zero},
      {12, {"reserved5628", "reserved5632", "reserved6144", "reserved6188", "reserved6192"}, Expect::Copied,
       Expect::Defaults},
      {13,
       {"appDescription", "accountId", "reserved6324", "reserved6388", "reserved6548", "userName", "userDomain"},
       Expect::Copied, Expect::Zero},
      {14, {"tagBlock"}, Expect::Copied, Expect::Defaults},
      {15, {"reserved9812", "reserved9816", "reserved9820", "reserved9824"}, Expect::Copied, Expect::Defaults},
      {16,
       {"shiftFront", "shiftBack", "shiftReduceToFit", "reserved9840", "reserved9844", "shiftFrontY", "shiftBackY",
        "shiftFrontX", "shiftBackX"},
       Expect::Copied, Expect::Zero},
      {17, {"pageRules"}, Expect::Copied, Expect::Zero},
      {18, {"foldAdjustUnit", "foldAdjust1", "foldAdjust2"}, Expect::Copied, Expect::Zero},
      // Named by no group: zero after every merge.
      {0,
       {"reserved62", "reserved114", "reserved244", "reserved1816", "customWidth", "customHeight", "reserved3000",
        "reserved3024", "reserved3700", "reserved5626", "reserved6708", "reserved7652", "reserved9218",
        "reserved9224", "reserved13996"},
       Expect::Zero, Expect::Zero},
  };
  return groups;
}
const std::set<std::string_view> kCheckedApart = {"dwSize",  "dwSignature", "dwVersion", "copies",
                                                   "collate", "ttOption",    "color",     "icmMethod",
                                                   "icmIntent", "formName",  "grayscale", "reserved196"};

const FieldInfo& Field(std::string_view name) {
  const FieldInfo* f = qv::devmode::FindField(qv::devmode::OEMDevModeFields(), name);
  if (!f) throw std::logic_error("no field " + std::string(name));
  return *f;
}

// Every field set to a value no default has: texts short and distinct, numbers a byte pattern.
OEMDevMode DistinctiveRecord(const OEMDevMode& defaults) {
  OEMDevMode r = defaults;
  BYTE* bytes = reinterpret_cast<BYTE*>(&r);
  for (const FieldInfo& f : qv::devmode::OEMDevModeFields()) {
    if (f.offset < 12) continue;
    std::memset(bytes + f.offset, 0, f.size);
    const std::string tag = "t" + std::to_string(f.offset);
    switch (f.kind) {
      case FieldKind::Text:
      case FieldKind::TextArray:
        for (DWORD k = 0; k < f.count; ++k) {
          const std::string text = tag + "_" + std::to_string(k);
          for (std::size_t i = 0; i < text.size(); ++i) {
            qv::testing::WriteAt<WCHAR>(bytes, f.offset + (k * f.units + i) * 2, static_cast<WCHAR>(text[i]));
          }
        }
        break;
      case FieldKind::NarrowText: std::memcpy(bytes + f.offset, tag.data(), tag.size()); break;
      case FieldKind::PageRules:
        for (int k = 0; k < kPageRuleCount; ++k) {
          PageRule& rule = r.pageRules[k];
          qv::devmode::PutText<WCHAR>(rule.ruleText, 50, u"rule" + std::u16string(1, u'A' + k));
          rule.ruleMedia = 300 + k, rule.ruleSource = 400 + k, rule.ruleInUse = k % 2;
          rule.ruleValue1 = 500 + k, rule.ruleValue2 = 600 + k;
        }
        break;
      default:
        for (DWORD i = 0; i < f.size; ++i) bytes[f.offset + i] = static_cast<BYTE>((f.offset + i) % 251 + 1);
    }
  }
  r.manualDuplex = 1;  // flipUp is copied in manual duplex
  r.color = DMCOLOR_MONOCHROME;
  return r;
}

class MergeGroupsTest : public qv::testing::OperationTest {
 protected:
  // Merges source (stored with the given version) into a fresh record.
  OEMDevMode MergeOf(OEMDevMode source, DWORD version, bool withPublic = true) {
    source.dwVersion = version;
    in_ = qv::testing::StoredForm(source);
    OEMDMPARAM param = Param();
    if (!withPublic) param.pPublicDMIn = nullptr;
    OEMDevMode out{};
    EXPECT_TRUE(qv::devmode::Merge(nullptr, &param, &out, OEMDM_MERGE));
    return out;
  }

  void ExpectGroups(const OEMDevMode& got, const OEMDevMode& source, const OEMDevMode& defaults, bool same) {
    static const OEMDevMode kZero{};
    for (const Group& g : Groups()) {
      const Expect e = same ? g.same : g.other;
      const OEMDevMode& want = e == Expect::Copied ? source : e == Expect::Defaults ? defaults : kZero;
      for (std::string_view name : g.fields) {
        const FieldInfo& f = Field(name);
        EXPECT_BYTES(BytesOf(&want, f.offset, f.size), BytesOf(&got, f.offset, f.size))
            << "group " << g.order << ", field " << name << (same ? ", same version" : ", other version");
      }
    }
  }

  void SetUp() override {
    OperationTest::SetUp();
    pubIn_.dmCopies = 3, pubIn_.dmCollate = 1, pubIn_.dmTTOption = DMTT_SUBDEV, pubIn_.dmColor = 2;
    pubIn_.dmICMMethod = 4, pubIn_.dmICMIntent = 2, pubIn_.dmOrientation = DMORIENT_LANDSCAPE;
    qv::devmode::PutText<WCHAR>(pubIn_.dmFormName, 32, u"A4 with a name of more than 16 units");
    defaults_ = qv::testing::DefaultRecord(pubIn_);
    source_ = DistinctiveRecord(defaults_);
  }

  OEMDevMode defaults_{}, source_{};
};

TEST_F(MergeGroupsTest, TheTableNamesEveryFieldOnce) {
  std::map<std::string_view, int> seen;
  for (const Group& g : Groups())
    for (std::string_view name : g.fields) ++seen[name];
  for (std::string_view name : kCheckedApart) ++seen[name];
  for (const FieldInfo& f : qv::devmode::OEMDevModeFields()) EXPECT_EQ(seen[f.name], 1) << f.name;
  EXPECT_EQ(seen.size(), qv::devmode::OEMDevModeFields().size());
}

TEST_F(MergeGroupsTest, EachGroupFollowsItsColumn) {
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same ? "same version" : "other version");
    const OEMDevMode got = MergeOf(source_, same ? kOEMDevModeVersion : 0x00010030);
    EXPECT_EQ(got.dwSize, 5096u);
    EXPECT_EQ(got.dwSignature, 0x51564544u);
    EXPECT_EQ(got.dwVersion, 0x00010021u);
    ExpectGroups(got, source_, defaults_, same);

    // Refreshed from the input public device mode whatever the version.
    EXPECT_EQ(got.copies, 3);
    EXPECT_EQ(got.collate, 1);
    EXPECT_EQ(got.ttOption, DMTT_SUBDEV);
    EXPECT_EQ(got.color, 2);
    EXPECT_EQ(got.icmMethod, 4u);
    EXPECT_EQ(got.icmIntent, 2u);
    EXPECT_BYTES(BytesOf(pubIn_.dmFormName, 0, 32), BytesOf(got.formName, 0, 32));
    // grayscale follows the source's colour at the same version; reserved196 is not carried.
    EXPECT_EQ(got.grayscale, same ? 1u : defaults_.grayscale);
    EXPECT_EQ(got.reserved196, same ? 0u : 1u);
  }
}

TEST_F(MergeGroupsTest, WithoutThePublicDeviceModeItsGroupsStayZero) {
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same ? "same version" : "other version");
    SetLastError(0);
    const OEMDevMode got = MergeOf(source_, same ? kOEMDevModeVersion : 0x00010030, false);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    for (std::string_view name : {"booklet", "reserved7504", "pin", "storeUserName", "separatorLines",
                                  "reserved5632", "tagBlock", "reserved9812", "shiftFront", "pageRules",
                                  "foldAdjust1"}) {
      const FieldInfo& f = Field(name);
      EXPECT_EQ(BytesOf(&got, f.offset, f.size), std::string(f.size, '\0')) << name;
    }
    // The paper group needs it only when the versions differ.
    const FieldInfo& paper = Field("paperBSource");
    EXPECT_EQ(BytesOf(&got, paper.offset, paper.size),
              same ? BytesOf(&source_, paper.offset, paper.size) : std::string(paper.size, '\0'));
    EXPECT_EQ(got.wmAngle, same ? source_.wmAngle : 52);
  }
}

// Texts are cut to their group's limit and always terminated.
TEST_F(MergeGroupsTest, TextsAreCutToTheirLimits) {
  const struct {
    std::string_view field;
    DWORD limit;  // units (bytes for appFileName)
  } cases[] = {{"reserved7220", 81},   {"reserved9236", 255},   {"appPath", 255},         {"presetName", 255},
               {"wmText", 255},        {"storeUserName", 256},  {"separatorUserName", 255}, {"appDescription", 31},
               {"reserved6548", 79},   {"userDomain", 255},     {"reserved3188", 255},    {"appFileName", 14}};
  OEMDevMode source = source_;
  BYTE* bytes = reinterpret_cast<BYTE*>(&source);
  for (const auto& c : cases) std::memset(bytes + Field(c.field).offset, 'x', Field(c.field).size);
  for (auto& line : source.separatorLines) std::fill(std::begin(line), std::end(line), u'x');
  for (auto& name : source.reserved3712) std::fill(std::begin(name), std::end(name), u'x');
  std::fill(std::begin(source.pageRules[0].ruleText), std::end(source.pageRules[0].ruleText), u'x');

  const OEMDevMode got = MergeOf(source, kOEMDevModeVersion);
  const BYTE* out = reinterpret_cast<const BYTE*>(&got);
  for (const auto& c : cases) {
    const FieldInfo& f = Field(c.field);
    const DWORD unit = f.kind == FieldKind::NarrowText ? 1 : 2;
    const std::string_view kept = BytesOf(&source, f.offset, c.limit * unit);
    EXPECT_EQ(BytesOf(out, f.offset, c.limit * unit), kept) << c.field;
    EXPECT_EQ(BytesOf(out, f.offset + c.limit * unit, f.size - c.limit * unit),
              std::string(f.size - c.limit * unit, '\0'))
        << c.field;
  }
  EXPECT_EQ(std::u16string_view(got.separatorLines[4]), std::u16string(34, u'x'));
  EXPECT_EQ(std::u16string_view(got.reserved3712[7]), std::u16string(63, u'x'));
  EXPECT_EQ(std::u16string_view(got.pageRules[0].ruleText), std::u16string(49, u'x'));
}

TEST_F(MergeGroupsTest, FlipUpIsDerivedOutsideManualDuplex) {
  const struct {
    DWORD manualDuplex, flipUp;
    SHORT orientation, duplex;
    DWORD pagesPerSheet, want;
  } cases[] = {
      {0, 0, DMORIENT_PORTRAIT, DMDUP_HORIZONTAL, 1, 1},  {0, 1, DMORIENT_PORTRAIT, DMDUP_VERTICAL, 1, 0},
      {0, 0, DMORIENT_LANDSCAPE, DMDUP_VERTICAL, 1, 1},   {0, 0, DMORIENT_PORTRAIT, DMDUP_VERTICAL, 2, 1},
      {0, 0, DMORIENT_LANDSCAPE, DMDUP_HORIZONTAL, 4, 1}, {1, 1, DMORIENT_PORTRAIT, DMDUP_VERTICAL, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.manualDuplex << " " << c.orientation << " " << c.duplex << " "
                                    << c.pagesPerSheet);
    OEMDevMode source = defaults_;
    source.manualDuplex = c.manualDuplex, source.flipUp = c.flipUp, source.orientation = c.orientation;
    source.duplex = c.duplex, source.pagesPerSheet = c.pagesPerSheet;
    pubIn_.dmDuplex = c.duplex;  // the merge takes the public duplex outside manual duplex
    EXPECT_EQ(MergeOf(source, kOEMDevModeVersion).flipUp, c.want);
  }
}

}  // namespace
