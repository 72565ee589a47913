// DevModeOperation: the param checks, the four modes, and the merge's choice between merging,
// converting and falling back to defaults.
#include <gtest/gtest.h>

#include "devmode_operations/devmode_operation.h"
#include "devmode_operations/merge.h"
#include "devmode/text_copy.h"
#include "older_record_writer.h"
#include "operation_fixture.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "record_access.h"
#include "support/bytes.h"

namespace {

using qv::devmode::DevModeOperation;
using qv::devmode::MergeFallback;
using qv::testing::ReadAt;

class DevModeOperationTest : public qv::testing::OperationTest {
 protected:
  bool Run(DWORD mode) {
    OEMDMPARAM param = Param();
    fallback_ = {.cause = MergeFallback::Cause::kNoRecord};  // each run must say
    return DevModeOperation(nullptr, mode, &param, &fallback_);
  }
  void SetUpgradeComplete() {
    machine_->SetPrinterData(qv::testing::kPrinter, u"", qv::devmode::kUpgradeCompleteValue, REG_DWORD,
                             qv::machine::EncodeDword(0x00010021));
  }
  bool UpgradeCompleteExists() {
    return machine_->PrinterData(qv::testing::kPrinter, u"", qv::devmode::kUpgradeCompleteValue).has_value();
  }
  MergeFallback fallback_;
};

TEST_F(DevModeOperationTest, SizeReports5096WithoutAnyBuffer) {
  OEMDMPARAM param = Param();
  param.cbBufSize = 0;
  param.pOEMDMOut = nullptr;
  ASSERT_TRUE(DevModeOperation(nullptr, OEMDM_SIZE, &param));
  EXPECT_EQ(param.cbBufSize, 5096u);
}

TEST_F(DevModeOperationTest, UnusableRequestsFailAndLeaveTheOutputUntouched) {
  struct Case {
    const char* what;
    DWORD mode;
    void (*spoil)(OEMDMPARAM&);
  };
  const Case cases[] = {
      {"cbSize below the record", OEMDM_DEFAULT, [](OEMDMPARAM& p) { p.cbSize = sizeof(OEMDMPARAM) - 1; }},
      {"no printer", OEMDM_DEFAULT, [](OEMDMPARAM& p) { p.hPrinter = nullptr; }},
      {"no module", OEMDM_SIZE, [](OEMDMPARAM& p) { p.hModule = nullptr; }},
      {"a buffer size without buffer", OEMDM_DEFAULT, [](OEMDMPARAM& p) { p.pOEMDMOut = nullptr; }},
      {"a buffer one byte short", OEMDM_DEFAULT, [](OEMDMPARAM& p) { p.cbBufSize = 5095; }},
      {"merge without record", OEMDM_MERGE, [](OEMDMPARAM& p) { p.pOEMDMIn = nullptr; }},
      {"an unknown mode", 5, [](OEMDMPARAM&) {}},
  };
  in_ = qv::testing::StoredForm(qv::testing::DefaultRecord(pubIn_));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OEMDMPARAM param = Param();
    c.spoil(param);
    EXPECT_FALSE(DevModeOperation(nullptr, c.mode, &param));
    EXPECT_EQ(out_, std::vector<BYTE>(kOEMDevModeStoredSize, 0xCD));
  }
  EXPECT_FALSE(DevModeOperation(nullptr, OEMDM_SIZE, nullptr));
}

TEST_F(DevModeOperationTest, DefaultWritesTheStoredFormOfTheDefaults) {
  ASSERT_TRUE(Run(OEMDM_DEFAULT));
  EXPECT_EQ(ReadAt<DWORD>(out_.data(), 0), 5096u);
  EXPECT_EQ(ReadAt<DWORD>(out_.data(), 4), 0x51565549u);
  EXPECT_EQ(ReadAt<DWORD>(out_.data(), 8), 0x00010021u);
  const OEMDevMode got = Out();
  const OEMDevMode want = qv::testing::DefaultRecord(pubIn_);
  EXPECT_BYTES(qv::testing::BytesOf(&want, 0, sizeof want), qv::testing::BytesOf(&got, 0, sizeof got));
}

TEST_F(DevModeOperationTest, MergeOfACurrentRecordKeepsItsLayoutAndRefreshesThePublicCopies) {
  OEMDevMode r = qv::testing::DefaultRecord(pubIn_);
  r.booklet = 1;
  r.pagesPerSheet = 3;
  r.copies = 1;
  r.customWidth = 210000;
  in_ = qv::testing::StoredForm(r);
  pubIn_.dmCopies = 7;
  ASSERT_TRUE(Run(OEMDM_MERGE));
  EXPECT_EQ(fallback_.cause, MergeFallback::Cause::kNone);
  const OEMDevMode got = Out();
  EXPECT_EQ(got.booklet, 1u);
  EXPECT_EQ(got.pagesPerSheet, 3u);
  EXPECT_EQ(got.copies, 7);
  EXPECT_EQ(got.customWidth, 0u);
}

// Records that cannot be used give the defaults, the merge still succeeds, and the caller can
// learn why (what and where).
TEST_F(DevModeOperationTest, UnusableIncomingRecordsGiveADefaultRecord) {
  using Cause = MergeFallback::Cause;
  OEMDevMode unknown = qv::testing::DefaultRecord(pubIn_);
  unknown.dwVersion = 0x00010030;
  std::vector<BYTE> notZlib(kOEMDevModeStoredSize, 0x5A);
  qv::testing::WriteAt<DWORD>(notZlib.data(), 0, 5096);
  qv::testing::WriteAt<DWORD>(notZlib.data(), 4, kOEMDevModeStoredSignature);
  std::vector<BYTE> wrongSignature(kOEMDevModeStoredSize, 0);
  const OEMDevMode current = qv::testing::DefaultRecord(pubIn_);
  const std::vector<BYTE> older = qv::testing::WriteOlderRecord(current, 0x00010019);
  const struct {
    const char* what;
    std::vector<BYTE> stored;
    Cause cause;
    DWORD length;
    const char* convertWhat;
    DWORD convertOffset;
  } cases[] = {
      {"a version without converter, 5000 bytes long", qv::testing::StoredForm(&unknown, 5000, 0x00010030),
       Cause::kWrongLength, 5000},
      {"a stored form whose data is no zlib stream", notZlib, Cause::kNotExpanded, 0},
      {"neither signature", wrongSignature, Cause::kNotExpanded, 0},
      {"a current record shorter than 14000 bytes", qv::testing::StoredForm(&current, 13999, 0x00010021),
       Cause::kWrongLength, 13999},
      {"an older layout cut short", qv::testing::StoredForm(older.data(), 6000, 0x00010019), Cause::kConvertFailed,
       6000, "record shorter than its layout", 6000},
  };
  const OEMDevMode defaults = qv::testing::DefaultRecord(pubIn_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    in_ = c.stored;
    ASSERT_TRUE(Run(OEMDM_MERGE));
    const OEMDevMode got = Out();
    EXPECT_EQ(got.scale, 100);
    EXPECT_EQ(got.pin, -1);
    EXPECT_EQ(got.reserved116, -1) << "the device group is left zero only for a merged record";
    EXPECT_EQ(qv::testing::BytesOf(&got.tagBlock, 0, 64), qv::testing::BytesOf(&defaults.tagBlock, 0, 64));
    EXPECT_EQ(fallback_.cause, c.cause);
    EXPECT_EQ(fallback_.length, c.length);
    EXPECT_STREQ(fallback_.convert.what, c.convertWhat);
    EXPECT_EQ(fallback_.convert.offset, c.convertOffset);
  }
}

TEST_F(DevModeOperationTest, AVersionWithoutConverterDeletesTheUpgradeMarkerAndMergesAs14000Bytes) {
  OEMDevMode r = qv::testing::DefaultRecord(pubIn_);
  r.dwVersion = 0x00010030;
  r.printerModel = 3;
  r.booklet = 1;
  r.wmEnabled = 1;
  in_ = qv::testing::StoredForm(r);
  SetUpgradeComplete();
  ASSERT_TRUE(Run(OEMDM_MERGE));
  EXPECT_FALSE(UpgradeCompleteExists());
  const OEMDevMode got = Out();
  EXPECT_EQ(got.dwVersion, 0x00010021u);
  EXPECT_EQ(got.printerModel, 0u) << "other versions leave the device group zero";
  EXPECT_EQ(got.booklet, 0u) << "other versions take the layout defaults";
  EXPECT_EQ(got.wmEnabled, 0u);

  // A current record leaves the marker alone.
  SetUpgradeComplete();
  in_ = qv::testing::StoredForm(qv::testing::DefaultRecord(pubIn_));
  ASSERT_TRUE(Run(OEMDM_MERGE));
  EXPECT_TRUE(UpgradeCompleteExists());
}

// Records of the 5.2 driver carry version 0x00010019 in the 0x00010020 layout.
TEST_F(DevModeOperationTest, OldDriverVersion52ReadsAVersion19RecordInTheVersion20Layout) {
  OEMDevMode current = qv::testing::DefaultRecord(pubIn_);
  qv::devmode::PutText<WCHAR>(current.wmName, 256, u"Draft");
  std::vector<BYTE> older = qv::testing::WriteOlderRecord(current, 0x00010020);
  qv::testing::WriteAt<DWORD>(older.data(), 8, 0x00010019);
  in_ = qv::testing::StoredForm(older.data(), older.size(), 0x00010019);
  const struct {
    std::u16string oldDriver;
    std::u16string_view wmName;
  } cases[] = {{u"5.2.3790", u"Draft"}, {u"6.0.6000", u""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.oldDriver.begin(), c.oldDriver.end()));
    machine_->SetPrinterData(qv::testing::kPrinter, u"", qv::devmode::kOldDriverVersionValue, REG_SZ,
                             qv::machine::EncodeString(c.oldDriver));
    ASSERT_TRUE(Run(OEMDM_MERGE));
    EXPECT_EQ(std::u16string_view(Out().wmName), c.wmName);
  }
}

TEST_F(DevModeOperationTest, ConvertInTheSpoolerMarksTheUpgradeComplete) {
  OEMDevMode current = qv::testing::DefaultRecord(pubIn_);
  const std::vector<BYTE> older = qv::testing::WriteOlderRecord(current, 0x00010018);
  in_ = qv::testing::StoredForm(older.data(), older.size(), 0x00010018);

  ASSERT_TRUE(Run(OEMDM_CONVERT));
  EXPECT_FALSE(UpgradeCompleteExists()) << "only the spooler records the upgrade";

  qv::testing::AsProcess(u"C:\\Windows\\System32\\spoolsv.exe");
  ASSERT_TRUE(Run(OEMDM_MERGE));
  EXPECT_FALSE(UpgradeCompleteExists()) << "a merge records nothing";
  ASSERT_TRUE(Run(OEMDM_CONVERT));
  const auto marker = machine_->PrinterData(qv::testing::kPrinter, u"", qv::devmode::kUpgradeCompleteValue);
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->data, qv::machine::EncodeDword(0x00010021));
  EXPECT_EQ(Out().dwVersion, 0x00010021u);
}

TEST_F(DevModeOperationTest, TrueTypeAsBitmapsBecomesDownloadForADownloadingDevice) {
  struct Case {
    DWORD ttDownloadMode, pdlType;
    SHORT want;
  };
  const Case cases[] = {{2, 1, DMTT_DOWNLOAD}, {2, 5, DMTT_DOWNLOAD}, {2, 3, DMTT_BITMAP}, {1, 2, DMTT_BITMAP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ttDownloadMode << "/" << c.pdlType);
    OEMDevMode r = qv::testing::DefaultRecord(pubIn_);
    r.ttDownloadMode = c.ttDownloadMode;
    r.pdlType = c.pdlType;
    in_ = qv::testing::StoredForm(r);
    pubOut_.dmTTOption = DMTT_BITMAP;
    ASSERT_TRUE(Run(OEMDM_MERGE));
    EXPECT_EQ(pubOut_.dmTTOption, c.want);
  }
}

// The merged record's duplex follows the public one unless the administrator fixes it or the
// record is in manual duplex.
TEST_F(DevModeOperationTest, PublicDuplexReachesTheRecordUnlessFixed) {
  OEMDevMode r = qv::testing::DefaultRecord(pubIn_);
  r.duplex = DMDUP_SIMPLEX;
  pubIn_.dmDuplex = DMDUP_VERTICAL;
  in_ = qv::testing::StoredForm(r);
  ASSERT_TRUE(Run(OEMDM_MERGE));
  EXPECT_EQ(Out().duplex, DMDUP_VERTICAL);

  machine_->SetPrinterData(qv::testing::kPrinter, u"DMCDriverData\\Printing\\DevModeItems", u"Duplex", REG_SZ,
                           qv::machine::EncodeString(u"True"));
  ASSERT_TRUE(Run(OEMDM_MERGE));
  EXPECT_EQ(Out().duplex, DMDUP_SIMPLEX);

  machine_->SetPrinterData(qv::testing::kPrinter, u"DMCDriverData\\Printing\\DevModeItems", u"Duplex", REG_SZ,
                           qv::machine::EncodeString(u"FALSE"));
  r.manualDuplex = 1;
  in_ = qv::testing::StoredForm(r);
  ASSERT_TRUE(Run(OEMDM_MERGE));
  EXPECT_EQ(Out().duplex, DMDUP_SIMPLEX);
}

TEST_F(DevModeOperationTest, ConvertOfARawSpooledRecordDerivesThePublicDuplex) {
  OEMDevMode r = qv::testing::DefaultRecord(pubIn_);
  r.spoolPath = 1;
  r.booklet = 0;
  r.manualDuplex = 1;  // keeps flipUp 0 through the merge (otherwise derived from the duplex)
  r.flipUp = 0;
  r.pagesPerSheet = 1;
  in_ = qv::testing::StoredForm(r);
  pubIn_.dmDuplex = DMDUP_HORIZONTAL;
  pubOut_.dmDuplex = DMDUP_SIMPLEX;
  ASSERT_TRUE(Run(OEMDM_CONVERT));
  EXPECT_EQ(pubIn_.dmDuplex, DMDUP_VERTICAL);
  EXPECT_EQ(pubOut_.dmDuplex, DMDUP_VERTICAL);

  // A merge does not adjust; simplex stays simplex.
  pubIn_.dmDuplex = DMDUP_HORIZONTAL;
  pubOut_.dmDuplex = DMDUP_SIMPLEX;
  ASSERT_TRUE(Run(OEMDM_MERGE));
  EXPECT_EQ(pubOut_.dmDuplex, DMDUP_SIMPLEX);
  pubIn_.dmDuplex = DMDUP_SIMPLEX;
  pubOut_.dmDuplex = DMDUP_HORIZONTAL;
  ASSERT_TRUE(Run(OEMDM_CONVERT));
  EXPECT_EQ(pubOut_.dmDuplex, DMDUP_SIMPLEX);
}

}  // namespace
