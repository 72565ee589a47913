// Job storage: the hold block of the job header, the stored-job counter, escape 3900's record
// and the dialog flag.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "devmode/text_copy.h"
#include "inject/job_storage.h"
#include "job_names/stored_job_name.h"
#include "platform/kernel/environment.h"
#include "platform/kernel/locale.h"
#include "platform/win/last_error.h"
#include "storage_fixture.h"
#include "support/bytes.h"
#include "support/pjl_checker.h"

namespace {

using qv::testing::StorageTest;

constexpr std::string_view kUel = "\x1b%-12345X";

class JobStorageTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    dm_->jobRetentionInstalled = 1;
    dm_->jobCountFrozen = 1;  // one write unless a test says otherwise
    dm_->pin = 12;
    qv::devmode::PutText<WCHAR>(dm_->storeUserName, 257, u"ANN");
    qv::devmode::PutText<WCHAR>(pdev_->wszJobName, kJobNameUnits, u"Report");
  }
  void MultiFunction() { driver_.features["ProductClass"] = "qvmfd"; }
  std::string Write() {
    driver_.spooled.clear();
    driver_.spoolWrites = 0;
    qv::inject::WriteJobStorage(&device_.devobj, dm_.get());
    return driver_.spooled;
  }
};

constexpr std::string_view kIdentity = "@PJL SET USERNAME=\"ANN\"\n@PJL SET JOBNAME=\"Report\"\n";

struct ModeCase {
  DWORD mode, usePin, securePrint, printerModel;
  bool multiFunction;
  std::string_view head;  // the lines before the identity lines
  bool identity;
};

TEST_F(JobStorageTest, HoldBlockOfEachModeOnOrdinaryAndMultiFunctionPrinters) {
  const ModeCase cases[] = {
      {0, 0, 0, 0, false, "@PJL SET HOLD=OFF\n", false},
      {0, 1, 0, 0, true, "", false},  // an empty block, still written
      {1, 0, 0, 0, false, "@PJL SET HOLD=PROOF\n", true},
      {1, 1, 0, 4, false, "@PJL SET HOLDJOB=ON\n", true},
      {1, 0, 0, 0, true, "@PJL SET HOLD=PROOF\n", true},
      {2, 0, 0, 0, false, "@PJL SET HOLD=PROOF\n@PJL SET HOLDTYPE=PRIVATE\n", true},
      {2, 0, 1, 0, false, "@PJL SET HOLD=ON\n@PJL SET HOLDTYPE=PRIVATE\n", true},
      {2, 1, 0, 0, false, "@PJL SET HOLD=ON\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"0012\"\n", true},
      {2, 1, 0, 0, true,
       "@PJL COMMENT CANPJL SET USERNAME=\"ANN\"\n@PJL COMMENT CANPJL SET DOCNAME=\"Report\"\n"
       "@PJL COMMENT CANPJL SET SECUREPASSWD=0012\n",
       true},
      {2, 0, 1, 0, true, "", true},
      {3, 1, 0, 0, false, "@PJL SET HOLD=ON\n@PJL SET HOLDTYPE=PUBLIC\n", true},
      {3, 0, 0, 0, true, "@PJL SET HOLD=ON\n@PJL SET HOLDTYPE=PUBLIC\n", true},
      {4, 0, 0, 0, false, "@PJL SET HOLD=STORE\n", true},
      {4, 0, 1, 0, false, "@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n", true},
      {4, 1, 0, 0, false, "@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"0012\"\n", true},
      {4, 1, 1, 0, true, "@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"0012\"\n", true},
      {5, 1, 1, 0, false, "", false},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " pin " << c.usePin << " secure " << c.securePrint
                                    << " model " << c.printerModel << (c.multiFunction ? " MFP" : ""));
    driver_.features.clear();
    if (c.multiFunction) MultiFunction();
    dm_->jobStorageMode = c.mode;
    dm_->usePin = c.usePin;
    dm_->securePrint = c.securePrint;
    dm_->printerModel = c.printerModel;
    const std::string expected = std::string(c.head) + (c.identity ? std::string(kIdentity) : "");
    const std::string got = Write();
    EXPECT_TRUE(qv::testing::BytesEqual(expected, got));
    EXPECT_EQ(driver_.spoolWrites, 1);
    EXPECT_TRUE(qv::testing::IsStrictPjlJob(std::string(kUel) + got));
  }
}

TEST_F(JobStorageTest, PinsAreFourDigitsAtLeastAndNineCharactersAtMost) {
  EXPECT_EQ(qv::inject::PinText(7), "0007");
  EXPECT_EQ(qv::inject::PinText(123456), "123456");
  EXPECT_EQ(qv::inject::PinText(-5), "-005");
  EXPECT_EQ(qv::inject::PinText(-2147483647 - 1), "-21474836");
}

struct DuplicateCase {
  DWORD retention, mode, check, append;
  bool multiFunction;
  std::string_view block;
};

TEST_F(JobStorageTest, DuplicateJobLineOnlyForFrozenCountsOnOrdinaryPrinters) {
  const std::string hold = "@PJL SET HOLD=STORE\n" + std::string(kIdentity);
  const DuplicateCase cases[] = {
      {1, 4, 1, 1, false, "@PJL SET DUPLICATEJOB = APPEND\n"},
      {1, 4, 1, 0, false, "@PJL SET DUPLICATEJOB = REPLACE\n"},
      {1, 4, 1, 7, false, "@PJL SET DUPLICATEJOB = REPLACE\n"},
      {1, 4, 0, 1, false, ""},
      {1, 4, 1, 1, true, ""},
      {2, 4, 1, 1, false, "@PJL SET DUPLICATEJOB = APPEND\n"},  // no hold block without retention 1
  };
  for (const DuplicateCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "retention " << c.retention << " check " << c.check << " append " << c.append);
    driver_.features.clear();
    if (c.multiFunction) MultiFunction();
    dm_->jobRetentionInstalled = c.retention;
    dm_->jobStorageMode = c.mode;
    dm_->duplicateJobCheck = c.check;
    dm_->duplicateJobAppend = c.append;
    const std::string expected = (c.retention == 1 ? hold : std::string()) + std::string(c.block);
    EXPECT_TRUE(qv::testing::BytesEqual(expected, Write()));
  }
  dm_->jobRetentionInstalled = 1;
  dm_->jobStorageMode = 0;
  driver_.features.clear();
  EXPECT_EQ(Write(), "@PJL SET HOLD=OFF\n");
}

TEST_F(JobStorageTest, BlockIsWrittenTwiceWhileTheCountIsNotFrozen) {
  dm_->jobStorageMode = 3;
  dm_->jobCountFrozen = 0;
  const std::string block = "@PJL SET HOLD=ON\n@PJL SET HOLDTYPE=PUBLIC\n" + std::string(kIdentity);
  EXPECT_TRUE(qv::testing::BytesEqual(block + block, Write()));
  EXPECT_EQ(driver_.spoolWrites, 2);

  MultiFunction();
  dm_->jobStorageMode = 0;
  EXPECT_EQ(Write(), "");
  EXPECT_EQ(driver_.spoolWrites, 2);  // two writes of length 0
}

TEST_F(JobStorageTest, NumberedJobsCarryTheJobNumber) {
  struct Case {
    std::string job;
    DWORD number;
    std::string text;
  };
  const Case cases[] = {
      {"Report", 7, "Report7"},
      {"Quarterly repor", 7, "Quarterly repor7"},  // 16 bytes joined: no longer short
      {"Quarterly report", 7, "Quarterly repor7"},
      {"Quarterly report", 1234, "Quarterly re1234"},
      {"Quarterly report", 98765, "Quarterly re9876"},  // the number has four digits at most
      {std::string(30, 'a'), 7, "a7"},
      {std::string(40, 'a'), 12, "12"},
      // Three bytes a character: a cut never ends inside one, so the number follows whole
      // characters (13 bytes kept give 12, 14 give 12).
      {"報告書報告書", 7, "報告書報7"},
      {"報告書報告", 123, "報告書報123"},
      {"報告書報告", 7, "報告書報告7"},  // 16 bytes joined: the join itself
  };
  for (const Case& c : cases) EXPECT_EQ(qv::inject::NumberedJobText(c.job, c.number), c.text) << c.job;

  dm_->jobStorageMode = 3;
  dm_->jobNumbering = 1;
  dm_->jobCountFrozen = 0;
  dm_->jobCounterNew = 42;
  const std::string block = "@PJL SET HOLD=ON\n@PJL SET HOLDTYPE=PUBLIC\n@PJL SET USERNAME=\"ANN\"\n"
                            "@PJL SET JOBNAME=\"Report42\"\n";
  EXPECT_TRUE(qv::testing::BytesEqual(block + block, Write()));
  for (auto change : {+[](OEMDevMode& d) { d.jobNumbering = 2; }, +[](OEMDevMode& d) { d.customJobName = 1; }}) {
    dm_->jobNumbering = 1;
    dm_->customJobName = 0;
    change(*dm_);
    qv::devmode::PutText<WCHAR>(dm_->storeJobName, 257, u"Report");
    EXPECT_EQ(Write().find("Report42"), std::string::npos);
  }
}

TEST_F(JobStorageTest, StoredJobNameOfAWordDocumentGoesIntoTheBlock) {
  qv::inject::MakeStoredJobName(Printer(), 0, u"Microsoft Word - Quarterly report draft.docx", pdev_->wszJobName,
                                "UTF8");
  dm_->jobStorageMode = 3;
  EXPECT_TRUE(qv::testing::BytesEqual(
      "@PJL SET HOLD=ON\n@PJL SET HOLDTYPE=PUBLIC\n@PJL SET USERNAME=\"ANN\"\n@PJL SET JOBNAME=\"Quarterly report\"\n",
      Write()));
}

TEST_F(JobStorageTest, CounterAdvancesAtTheJobAndInTheEscape) {
  machine_->SetOsVersion({.major = 5, .minor = 0});  // the job advances it on the oldest systems only
  dm_->jobStorageMode = 1;
  dm_->jobNumbering = 1;
  dm_->pdlType = 3;
  dm_->jobCountFrozen = 0;
  struct Case {
    std::string_view before, afterJob, afterEscape;
  };
  // A damaged negative count whose successor has five characters starts again at 1.
  for (const Case& c : {Case{"41", "42", "42"}, Case{"99", "2", "1"}, Case{"98", "99", "99"}, Case{"", "1", "1"},
                        Case{"-5000", "1", "1"}}) {
    SCOPED_TRACE(std::string(c.before));
    SetCounter(c.before);
    Write();
    EXPECT_EQ(KeyValue(u"iJobCount"), CounterBytes(c.afterJob));
    SetCounter(c.before);
    BYTE record[qv::inject::kJobStorageRecordBytes] = {};
    qv::inject::FillJobStorageEscape(pdev_.get(), dm_.get(), Printer(), 3900, nullptr, sizeof record, record);
    EXPECT_EQ(KeyValue(u"iJobCount"), CounterBytes(c.afterEscape));
  }

  SetCounter("41");
  dm_->jobCountFrozen = 1;
  Write();
  EXPECT_EQ(KeyValue(u"iJobCount"), CounterBytes("41"));
  dm_->jobCountFrozen = 0;
  dm_->pdlType = 2;
  Write();
  EXPECT_EQ(KeyValue(u"iJobCount"), CounterBytes("41"));
  dm_->pdlType = 3;
  machine_->SetOsVersion({.major = 10, .minor = 0});
  qv::device::Environment::Instance().Reset();
  Write();
  EXPECT_EQ(KeyValue(u"iJobCount"), CounterBytes("41"));
}

// A stored user or job name made to break out of its quoted value: it stays inside it.
TEST_F(JobStorageTest, HostileStoredNamesStayInsideTheirValues) {
  const std::u16string hostile = u"x\"\n@PJL ENTER LANGUAGE=PCL\r)\\";
  qv::devmode::PutText<WCHAR>(dm_->storeUserName, 257, hostile);
  qv::devmode::PutText<WCHAR>(dm_->storeJobName, 257, hostile);
  dm_->customJobName = 1;
  dm_->usePin = 1;
  for (const DWORD encoding : {1u, 2u, 3u, 4u, 0u, 99u}) {
    pdev_->iPJLEncoding = encoding;
    for (const bool multiFunction : {false, true}) {
      driver_.features.clear();
      if (multiFunction) MultiFunction();
      for (const DWORD mode : {1u, 2u, 4u}) {
        dm_->jobStorageMode = mode;
        const std::string job = std::string(kUel) + Write() + "@PJL ENTER LANGUAGE=POSTSCRIPT\n";
        EXPECT_TRUE(qv::testing::IsStrictPjlJob(job)) << "encoding " << encoding << " mode " << mode;
        EXPECT_EQ(job.find("@PJL ENTER LANGUAGE=PCL\n"), std::string::npos);
      }
    }
  }
  pdev_->iPJLEncoding = 2;
  dm_->jobStorageMode = 1;
  driver_.features.clear();
  EXPECT_TRUE(qv::testing::BytesEqual("@PJL SET HOLD=PROOF\n@PJL SET USERNAME=\"x~~@PJL ENTER LANGUAGE=PCL~)\\\"\n"
                                      "@PJL SET JOBNAME=\"x~~@PJL ENTER LANGUAGE=PCL~)\\\"\n",
                                      Write()));
}

TEST_F(JobStorageTest, LongNamesAreCutToWholeCharacters) {
  // 25 two-byte characters are 50 bytes, one more than a value holds: the last goes whole.
  const std::string text = qv::inject::StorageValueText(std::u16string(25, u'\u00e9'), 3);
  EXPECT_EQ(text.size(), 48u);
  EXPECT_EQ(text.substr(46), "\xc3\xa9");
  EXPECT_EQ(qv::inject::StorageValueText(std::u16string(60, u'a'), 1), std::string(49, 'a'));
}

TEST_F(JobStorageTest, WithoutADevModeNothingIsWritten) {
  SetLastError(0);
  qv::inject::WriteJobStorage(&device_.devobj, nullptr);
  EXPECT_EQ(GetLastError(), 13u);
  EXPECT_EQ(driver_.spoolWrites, 0);
  qv::inject::WriteJobStorage(nullptr, dm_.get());
  EXPECT_EQ(driver_.spoolWrites, 0);
}

// Escape 3900.

class StorageEscapeTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    dm_->jobRetentionInstalled = 1;
    dm_->jobStorageMode = 2;
    dm_->jobNumbering = 1;
    dm_->jobCountFrozen = 1;
    dm_->duplicateJobAppend = 1;
    dm_->userNameFixed = 1;
    pdev_->iPJLEncoding = 3;
    qv::devmode::PutText<WCHAR>(dm_->storeUserName, 257, u"Ann \"the\"\nAdministrator");
    qv::devmode::PutText<WCHAR>(dm_->storeJobName, 257, u"Quarterly report draft");
    SetCounter("5");
    record_.assign(qv::inject::kJobStorageRecordBytes + 64, 0xEE);
  }
  int Escape(ULONG size, ULONG escape = 3900) {
    return qv::inject::FillJobStorageEscape(pdev_.get(), dm_.get(), Printer(), escape, nullptr, size, record_.data());
  }
  DWORD U32(std::size_t offset) const {
    DWORD v = 0;
    std::memcpy(&v, record_.data() + offset, 4);
    return v;
  }
  std::u16string Name(std::size_t offset) const {
    std::u16string text;
    for (std::size_t i = offset; i + 1 < offset + 34; i += 2) {
      const char16_t unit = static_cast<char16_t>(record_[i] | record_[i + 1] << 8);
      if (unit == 0) break;
      text += unit;
    }
    return text;
  }
  bool Untouched(std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to; ++i)
      if (record_[i] != 0xEE) return false;
    return true;
  }
  std::vector<BYTE> record_;
};

TEST_F(StorageEscapeTest, RecordCarriesTheStorageChoicesOncePerDocument) {
  EXPECT_EQ(Escape(qv::inject::kJobStorageRecordBytes), 1);
  EXPECT_EQ(std::u16string_view(dm_->storeUserName), u"Ann ~the~~Adminis" u"trator");  // filtered in the devmode
  EXPECT_EQ(Name(0), u"Ann ~the~~Admini");                                            // 16 units
  EXPECT_EQ(record_[32], 0);
  EXPECT_EQ(record_[33], 0);
  EXPECT_EQ(Name(34), u"Quarterly report");
  EXPECT_EQ(U32(68), 3u);
  EXPECT_EQ(U32(72), 1u);
  EXPECT_EQ(U32(76), 0u);
  EXPECT_EQ(U32(80), 1u);
  EXPECT_EQ(U32(84), 1u);
  EXPECT_EQ(U32(88), 1u);
  EXPECT_EQ(U32(92), 1u);
  EXPECT_EQ(U32(96), 5u);
  EXPECT_TRUE(Untouched(100, record_.size()));  // no remote job: no manual-duplex data
  EXPECT_EQ(pdev_->bJobStorageNotified, 1);
  EXPECT_EQ(KeyValue(u"ShowJobStorageDlg"), std::vector<BYTE>{1});  // made on first use
  EXPECT_EQ(KeyValue(u"iJobCount"), CounterBytes("5"));            // frozen

  // The second escape of the document does not ask for the dialog again.
  std::fill(record_.begin(), record_.end(), 0xEE);
  Escape(qv::inject::kJobStorageRecordBytes);
  EXPECT_EQ(U32(72), 0u);
  EXPECT_TRUE(Untouched(0, 72));
  EXPECT_TRUE(Untouched(76, 92));
  EXPECT_EQ(U32(96), 5u);
}

TEST_F(StorageEscapeTest, FieldsFollowTheirConditions) {
  struct Case {
    const char* name;
    void (*change)(OEMDevMode&);
    DWORD duplicate, frozen;
    bool counter;
  };
  const Case cases[] = {
      {"replace", [](OEMDevMode& d) { d.duplicateJobAppend = 0; }, 0, 1, true},
      {"other append value", [](OEMDevMode& d) { d.duplicateJobAppend = 2; }, 0xEEEEEEEE, 1, true},
      {"count not frozen", [](OEMDevMode& d) { d.jobCountFrozen = 0; }, 0xEEEEEEEE, 0, true},
      {"custom name", [](OEMDevMode& d) { d.customJobName = 1; }, 1, 1, false},
      {"no storage", [](OEMDevMode& d) { d.jobStorageMode = 0; }, 0xEEEEEEEE, 0xEEEEEEEE, false},
      {"no numbering", [](OEMDevMode& d) { d.jobNumbering = 0; }, 1, 1, false},
  };
  const OEMDevMode start = *dm_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *dm_ = start;
    pdev_->bJobStorageNotified = 0;
    SetCounter("5");
    std::fill(record_.begin(), record_.end(), 0xEE);
    c.change(*dm_);
    Escape(qv::inject::kJobStorageRecordBytes);
    EXPECT_EQ(U32(80), c.duplicate);
    EXPECT_EQ(U32(84), c.frozen);
    EXPECT_EQ(U32(92), c.counter ? 1u : 0xEEEEEEEEu);
    EXPECT_EQ(U32(96), c.counter ? 5u : 0xEEEEEEEEu);
  }
}

TEST_F(StorageEscapeTest, NoDialogWhenNotWantedOrRetentionIsSwitchedOff) {
  SetKeyValue(u"ShowJobStorageDlg", REG_BINARY, {0});
  Escape(qv::inject::kJobStorageRecordBytes);
  EXPECT_EQ(U32(72), 0u);
  EXPECT_EQ(U32(96), 5u);  // the counter is answered all the same
  EXPECT_EQ(pdev_->bJobStorageNotified, 0);

  SetKeyValue(u"ShowJobStorageDlg", REG_BINARY, {1});
  SetPrinterNumber(u"HalcDisableJobRetention", 1);
  std::fill(record_.begin(), record_.end(), 0xEE);
  Escape(qv::inject::kJobStorageRecordBytes);
  EXPECT_EQ(dm_->jobRetentionInstalled, 0u);
  EXPECT_EQ(U32(72), 0u);
  EXPECT_TRUE(Untouched(76, 100));
}

TEST_F(StorageEscapeTest, OtherEscapesAndEmptyBuffersAreLeftAlone) {
  const std::vector<BYTE> before = record_;
  EXPECT_EQ(Escape(qv::inject::kJobStorageRecordBytes, 3901), 1);
  EXPECT_EQ(Escape(0), 1);
  EXPECT_EQ(qv::inject::FillJobStorageEscape(pdev_.get(), dm_.get(), Printer(), 3900, nullptr, 100, nullptr), 1);
  EXPECT_EQ(record_, before);
  EXPECT_EQ(pdev_->bJobStorageNotified, 0);

  qv::devmode::PutText<WCHAR>(dm_->storeUserName, 257, u"\"\"");
  Escape(qv::inject::kJobStorageRecordBytes);
  EXPECT_EQ(std::u16string_view(dm_->storeUserName), u"UNTITLED");
}

TEST_F(StorageEscapeTest, ManualDuplexDataForRemoteJobsWhenTheRecordHoldsIt) {
  SetEnvironmentVariableW(u"SESSIONNAME", u"ICA-tcp#3");
  dm_->manualDuplex = 1;
  for (int i = 0; i < 24; ++i) dm_->manualDuplexOffsets[i] = 100 + i;
  pdev_->bManualDuplexEvenFirst = 1;

  // A record one byte short gets nothing past its end: no manual-duplex data at all.
  Escape(qv::inject::kJobStorageRecordBytes - 1);
  EXPECT_TRUE(Untouched(104, record_.size()));
  pdev_->bJobStorageNotified = 0;
  // A record that ends before the counter gets the fields that fit.
  std::fill(record_.begin(), record_.end(), 0xEE);
  Escape(90);
  EXPECT_EQ(U32(84), 1u);
  EXPECT_TRUE(Untouched(88, record_.size()));

  Escape(qv::inject::kJobStorageRecordBytes);
  EXPECT_EQ(U32(104 + 1536), 100u);  // face down, not turned: the first pair of each group
  EXPECT_EQ(U32(104 + 1540), 101u);
  EXPECT_EQ(U32(104 + 1544), 108u);
  EXPECT_EQ(U32(104 + 1556), 117u);
  EXPECT_EQ(U32(104 + 1560), 1u);
  EXPECT_EQ(U32(104 + 1568), 1u);
  EXPECT_TRUE(Untouched(qv::inject::kJobStorageRecordBytes, record_.size()));

  // A modal dialog is the spooler side's business: no data.
  pdev_->bManualDuplexDialogModal = 1;
  std::fill(record_.begin(), record_.end(), 0xEE);
  Escape(qv::inject::kJobStorageRecordBytes);
  EXPECT_TRUE(Untouched(104, record_.size()));
}

TEST_F(StorageEscapeTest, DialogFlagIsCreatedOnceAndThenRead) {
  BYTE data[4] = {};
  DWORD size = sizeof data;
  ASSERT_TRUE(qv::inject::ReadShowJobStorageFlag(Printer(), data, &size));
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(machine_->RegistryValueOf(qv::machine::Hive::CurrentUser, qv::testing::kPrinterKeyPath,
                                      u"ShowJobStorageDlg")->type,
            static_cast<DWORD>(REG_BINARY));
  SetKeyValue(u"ShowJobStorageDlg", REG_BINARY, {0});
  size = sizeof data;
  ASSERT_TRUE(qv::inject::ReadShowJobStorageFlag(Printer(), data, &size));
  EXPECT_EQ(data[0], 0);
  size = sizeof data;
  EXPECT_FALSE(qv::inject::ReadShowJobStorageFlag(nullptr, data, &size));
}

// The stored-job name's fallback uses the short date of the machine's locale.
TEST_F(StorageTest, StoredJobNameDateFollowsTheMachineLocale) {
  const DWORD job = machine_->AddJob({.printer = qv::testing::kStoragePrinter, .submitted = "2012-03-05 14:07:03.000"});
  struct Case {
    LCID locale;
    std::u16string_view date;
  };
  for (const Case& c : {Case{0x0409, u"03/05/2012 "}, Case{0x0809, u"05/03/2012 "}, Case{0x0411, u"2012/03/05 "}}) {
    machine_->SetLocale(c.locale);
    WCHAR name[qv::inject::kStoredJobNameUnits];
    qv::inject::MakeStoredJobName(Printer(), job, u"\"", name, "7bitEncoding");
    EXPECT_EQ(std::u16string(name).substr(0, 11), c.date) << c.locale;
  }
}

}  // namespace
