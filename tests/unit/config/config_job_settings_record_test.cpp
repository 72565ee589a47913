// The job settings record of escape 3880: offsets filled, bytes no field names kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "config/job_settings_record.h"
#include "devmode/text_copy.h"
#include "platform/win/last_error.h"
#include "support/fake_core_driver.h"
#include "support/temp_machine.h"

namespace qv::testing {
namespace {

using qv::config::kJobSettingsRecordSize;

class JobSettingsRecordTest : public MachineTest {
 protected:
  void SetUp() override {
    dm_ = std::make_unique<OEMDevMode>();
    std::memset(dm_.get(), 0, sizeof(OEMDevMode));
    pdev_ = std::make_unique<OEMPDev>();
    std::memset(pdev_.get(), 0, sizeof(OEMPDev));
    pdev_->pOEMHelp = &driver_;
    device_.devobj.pdevOEM = pdev_.get();
    out_.assign(kJobSettingsRecordSize + 8, 0xA5);
  }
  void Fill() { qv::config::FillJobSettingsRecord(&size_, out_.data() + 1, &device_.devobj, pdev_.get(), dm_.get()); }
  DWORD U32(std::size_t offset) const {
    DWORD v;
    std::memcpy(&v, out_.data() + 1 + offset, 4);
    return v;
  }
  std::u16string Text(std::size_t offset) const {
    std::u16string s;
    for (std::size_t i = offset;; i += 2) {
      char16_t c;
      std::memcpy(&c, out_.data() + 1 + i, 2);
      if (c == 0) return s;
      s += c;
    }
  }

  FakeDriverPS driver_;
  FakeDevice device_;
  std::unique_ptr<OEMDevMode> dm_;
  std::unique_ptr<OEMPDev> pdev_;
  std::vector<BYTE> out_;  // one byte in front, so the record sits unaligned
  DWORD size_ = 0;
};

TEST_F(JobSettingsRecordTest, ScaleIsReportedAsFullForPostScript) {
  dm_->pdlType = 3;
  dm_->scalePercent = 80;
  Fill();
  EXPECT_EQ(size_, kJobSettingsRecordSize);
  EXPECT_EQ(U32(32), 100u);
  EXPECT_EQ(U32(8004), 80u);
  dm_->pdlType = 2;
  Fill();
  EXPECT_EQ(U32(32), 80u);
}

TEST_F(JobSettingsRecordTest, MixedPaperDiffersOnlyWithoutBooklet) {
  dm_->mixedPaper = 1;
  dm_->paperASource = dm_->paperESource = 7;
  dm_->paperAMedia = dm_->paperEMedia = 2;
  Fill();
  EXPECT_EQ(U32(5556), 0u);
  dm_->paperEMedia = 3;
  Fill();
  EXPECT_EQ(U32(5556), 1u);
  dm_->booklet = 1;
  Fill();
  EXPECT_EQ(U32(5556), 0u);
}

TEST_F(JobSettingsRecordTest, FieldsLandAtTheirOffsetsAndGapsAreKept) {
  dm_->pageBorders = 11;
  dm_->wmEnabled = 1;
  dm_->wmColorRef2 = 0x00FF00;
  dm_->paperDMedia = 44;
  dm_->manualDuplex = 1;
  dm_->paperFMedia = 66;
  dm_->separatorMedia = 77;
  dm_->reserved7504[24] = 0x7504;
  qv::devmode::PutText<WCHAR>(dm_->wmText, 256, u"CONFIDENTIAL");
  qv::devmode::PutText<WCHAR>(dm_->separatorLines[4], 35, u"fifth line");
  qv::devmode::PutText<char>(dm_->appFileName, 16, "WINWORD.EXE");
  qv::devmode::PutText<WCHAR>(dm_->pageRules[29].ruleText, 50, u"last rule");
  dm_->pageRules[29].ruleValue2 = 29;
  pdev_->iCustomRangeMax = -5;
  pdev_->bDeviceIsMopier = 1;
  pdev_->bPosterPrinting = 1;
  pdev_->bSpeedMech = 1;
  pdev_->bPlotvaneClass = 1;
  Fill();

  EXPECT_EQ(U32(4), 11u);
  EXPECT_EQ(U32(40), 0xFFFFFFFBu);
  EXPECT_EQ(U32(44), 1u);
  EXPECT_EQ(Text(568), u"CONFIDENTIAL");
  EXPECT_EQ(U32(1620), 0x00FF00u);
  EXPECT_EQ(U32(1652), 44u);
  EXPECT_EQ(U32(1672), 1u);
  EXPECT_EQ(U32(1720), 1u);
  EXPECT_EQ(U32(1744), 0xFFFFFFFFu);
  EXPECT_EQ(U32(1756), 1u);
  EXPECT_EQ(U32(1860), 0x7504u);
  EXPECT_EQ(U32(1932), 66u);
  EXPECT_EQ(Text(1964), u"WINWORD.EXE");
  EXPECT_EQ(U32(1964 + 510), 0u);  // the program name is padded over its whole field
  EXPECT_EQ(U32(2480), 77u);
  EXPECT_EQ(Text(5044), u"fifth line");
  EXPECT_EQ(U32(5580), 1u);
  EXPECT_EQ(U32(8008), 1u);
  EXPECT_EQ(Text(8032 + 29 * 120), u"last rule");
  EXPECT_EQ(U32(8032 + 29 * 120 + 116), 29u);
  for (std::size_t zero : {1668u, 1868u, 5592u, 7940u, 8000u, 8012u, 8024u}) EXPECT_EQ(U32(zero), 0u) << zero;
  // The stitching order needs a PostScript device with "StapleLocation" StitchingReverse.
  EXPECT_EQ(U32(1716), 0xA5A5A5A5u);
  // Bytes that no field names keep the caller's.
  for (std::size_t gap : {1724u, 1736u, 1740u, 1748u, 1752u, 1864u, 1872u, 1916u, 5584u, 5588u, 5596u, 7936u,
                          8028u, 11632u})
    EXPECT_EQ(U32(gap), 0xA5A5A5A5u) << gap;
  // The text copy stops at its terminator and leaves the rest of the field alone.
  DWORD afterText;
  std::memcpy(&afterText, out_.data() + 1 + 568 + 26, 4);
  EXPECT_EQ(afterText, 0xA5A5A5A5u);  // ...and leaves the rest of the field alone
  EXPECT_EQ(out_[0], 0xA5);
  EXPECT_EQ(out_[1 + kJobSettingsRecordSize], 0xA5);
}

// The device mode keeps the program's file name in UTF-8 (at most 15 bytes, cut by bytes), so
// the record reads it as UTF-8 whatever the machine's ANSI code page: a name beyond ASCII
// reaches the caller as the program is named.
TEST_F(JobSettingsRecordTest, TheProgramNameIsReadAsUtf8) {
  machine_->SetAnsiCodePage(1252);
  struct Case {
    const char* stored;
    std::u16string_view reported;
  };
  const Case kCases[] = {
      {"Z\xC3\xBCrich.exe", u"Z\u00FCrich.exe"},
      {"\xE5\x8D\xB0\xE5\x88\xB7.exe", u"\u5370\u5237.exe"},
      // Cut after 14 bytes inside the fifth character: the incomplete character is left out.
      {"\xE5\x8D\xB0\xE5\x88\xB7\xE5\x8D\xB0\xE5\x88\xB7\xE5\x8D", u"\u5370\u5237\u5370\u5237"},
      {"Z\xFCrich.exe", u"Z\uFFFDrich.exe"},  // not UTF-8: the byte is marked, never read as 1252
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.stored);
    qv::devmode::PutText<char>(dm_->appFileName, 16, c.stored);
    Fill();
    EXPECT_EQ(Text(1964), c.reported);
    EXPECT_EQ(U32(1964 + 510), 0u);
  }
}

TEST_F(JobSettingsRecordTest, FoldStitchOrderForPostScriptStitching) {
  dm_->pdlType = 3;
  pdev_->bReverseOrderForFoldStitch = 1;
  driver_.features = {{"StapleLocation", "StitchingReverse"}};
  Fill();
  EXPECT_EQ(U32(1716), 1u);
}

TEST_F(JobSettingsRecordTest, WithoutDevModeNothingIsWritten) {
  SetLastError(0);
  qv::config::FillJobSettingsRecord(&size_, out_.data(), &device_.devobj, pdev_.get(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(size_, 0u);
  EXPECT_EQ(std::count(out_.begin(), out_.end(), 0xA5), static_cast<long>(out_.size()));
}

}  // namespace
}  // namespace qv::testing
