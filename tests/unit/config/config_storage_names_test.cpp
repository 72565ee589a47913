// The PJL text filter, stored-job names, storage facts, the PIN of a job and secure printing.
#include <gtest/gtest.h>

#include <string>

#include "config/job_info.h"
#include "config/block.h"
#include "config/storage_facts.h"
#include "device/environment.h"
#include "platform/kernel/environment.h"
#include "devmode/text_copy.h"
#include "job_names/pjl_text_filter.h"
#include "job_names/secure_print_available.h"
#include "job_names/stored_job_name.h"
#include "loader_fixture.h"

namespace qv::testing {
namespace {

struct FilterCase {
  const char* encoding;
  std::u16string in, out;
  int replaced;
};

TEST(FilterPJLText, PerEncoding) {
  const FilterCase cases[] = {
      {"UTF8", u"a/b", u"a~b", 1},
      {"UTF8", u"\u00DCber \u4E2D", u"\u00DCber \u4E2D", 0},
      {"UTF8", u"x\u2028y\u0085", u"x~y~", 1},
      {"8bitEncoding", u"\u00DCber", u"\u00DCber", 0},
      {"8bitEncoding", u"a\u0100", u"a~", 1},
      // Latin-1 lets C1 controls and DEL through; they could still break the line.
      {"8bitEncoding", u"a\u0085b\u009Bc\u007F", u"a~b~c~", 1},
      {"7bitEncoding", u"\u00DCber", u"~ber", 1},
      {"UTF8Subset", u"plain ascii ~!", u"plain ascii ~!", 0},
      {nullptr, u"tab\there", u"tab~here", 1},
      // Hostile text: it can neither close the quoted string nor start a line of its own.
      {"UTF8", u"x\"\n@PJL ENTER LANGUAGE=PCL\r", u"x~~@PJL ENTER LANGUAGE=PCL~", 1},
      {"8bitEncoding", u"\"\r\n@PJL", u"~~~@PJL", 1},
      {"7bitEncoding", u"\"\"\"", u"", 1},
      {"7bitEncoding", u"~~", u"~~", 0},
  };
  for (const FilterCase& c : cases) {
    std::u16string text = c.in;
    EXPECT_EQ(qv::inject::FilterPJLText(text.data(), c.encoding), c.replaced) << (c.encoding ? c.encoding : "none");
    EXPECT_EQ(std::u16string(text.c_str()), c.out) << (c.encoding ? c.encoding : "none");
  }
}

TEST(FilterPJLText, NoEncodingCarriesAQuoteOrControl) {
  for (const char* encoding : {"UTF8", "8bitEncoding", "7bitEncoding", "UTF8Subset", "INVALID_QVENCODING"})
    for (char16_t unit = 1; unit < 0xA0; ++unit) {
      if (unit < 0x20 || unit == u'"' || unit >= 0x7F) {
        EXPECT_TRUE(qv::inject::IsPjlUnitReplaced(unit, encoding)) << encoding << " " << int(unit);
      }
    }
}

struct NameCase {
  std::u16string document, name;
};

TEST(MakeStoredJobName, FromTheDocumentName) {
  const NameCase cases[] = {
      {u"Microsoft Word - Quarterly report draft.docx", u"Quarterly report"},
      {u"Microsoft Word - a.doc", u"a.doc"},  // long enough for the prefix to go
      {u"Microsoft Word", u"Microsoft Word"},
      {u"iGrafx Image C:\\Users\\me\\plan.igx", u"plan.igx"},
      {u"http://server/docs/folder/letter.pdf", u"letter.pdf"},
      {u"short/name.txt", u"short~name.txt"},  // UTF8 replaces the slash; short names keep their folders
      {u"1-2-3 - budget\"2024\".123", u"budget~2024~.123"},
  };
  for (const NameCase& c : cases) {
    WCHAR name[qv::inject::kStoredJobNameUnits];
    qv::inject::MakeStoredJobName(nullptr, 0, c.document.c_str(), name, "UTF8");
    EXPECT_EQ(std::u16string(name), c.name);
  }
}

class StorageTest : public LoaderTest {};

TEST_F(StorageTest, EmptyNameFallsBackToSubmissionDateThenUntitled) {
  const DWORD job = machine_->AddJob({.printer = kPrinter, .submitted = "2012-03-05 14:07:03.000"});
  WCHAR name[qv::inject::kStoredJobNameUnits];
  qv::inject::MakeStoredJobName(device_.devobj.hPrinter, job, u"\"\"\"", name, "7bitEncoding");
  const std::u16string text(name);
  ASSERT_EQ(text.size(), 16u) << std::string(text.begin(), text.end());
  EXPECT_EQ(text.substr(0, 11), u"03/05/2012 ");
  EXPECT_EQ(text[13], u':');
  qv::inject::MakeStoredJobName(device_.devobj.hPrinter, job, u"\"", name, "UTF8");  // the date is filtered too
  EXPECT_EQ(std::u16string(name).substr(0, 10), u"03~05~2012");

  qv::inject::MakeStoredJobName(device_.devobj.hPrinter, 9999, u"\"", name, "UTF8");
  EXPECT_EQ(std::u16string(name), u"UNTITLED");
  qv::inject::MakeStoredJobName(nullptr, 0, nullptr, name, "UTF8");
  EXPECT_EQ(std::u16string(name), u"UNTITLED");
}

TEST_F(StorageTest, SubmissionNamePadsDateParts) {
  SYSTEMTIME t{2012, 3, 1, 5, 9, 7, 0, 0};
  WCHAR name[qv::inject::kStoredJobNameUnits];
  qv::inject::FormatSubmissionName(t, name);
  EXPECT_EQ(std::u16string(name).substr(0, 10), u"03/05/2012");
}

TEST_F(StorageTest, PinFromJobParameters) {
  const DWORD withPin = machine_->AddJob({.printer = kPrinter, .parameters = u"/x=1 /p=4321"});
  const DWORD without = machine_->AddJob({.printer = kPrinter, .parameters = u"/x=1"});
  EXPECT_EQ(qv::config::PinFromJob(device_.devobj.hPrinter, withPin), 4321);
  EXPECT_EQ(qv::config::PinFromJob(device_.devobj.hPrinter, without), -1);
  EXPECT_EQ(qv::config::PinFromJob(device_.devobj.hPrinter, 4242), -1);
}

struct MemoryCase {
  const char* feature;
  const char* option;
  DWORD memory;
};

TEST_F(StorageTest, InstalledMemoryFromTheOptionText) {
  const MemoryCase cases[] = {{"Memory", "64MB", 64},          {"Memory", "MB256", 256},
                              {"Memory", "128-256MB", 128},    {"InstalledMemory", "512MB", 512},
                              {"Memory", "none", 0}};
  for (const MemoryCase& c : cases) {
    driver_.features = {{c.feature, c.option}};
    devMode_->installedMemory = 7;
    qv::config::RefreshStorageFacts(Device(), devMode_.get());
    EXPECT_EQ(devMode_->installedMemory, c.memory) << c.option;
  }
}

TEST_F(StorageTest, StorageRuleSwitchesOffHoldsTheHardwareCannotKeep) {
  driver_.features = {{"PrinterHardDisk", "NOTINSTALLED"}, {"JobRetention", "TRUE"}};
  devMode_->storageRule = 1;
  for (DWORD& allowed : devMode_->storageWithDisk) allowed = 1;
  for (DWORD& allowed : devMode_->storageWithoutDisk) allowed = 1;
  devMode_->storageWithoutDisk[2] = 0;
  devMode_->jobStorageMode = 2;
  qv::config::RefreshStorageFacts(Device(), devMode_.get());
  EXPECT_EQ(devMode_->jobStorageMode, 2u);  // private jobs are not subject to the rule
  EXPECT_EQ(devMode_->hardDiskInstalled, 0u);
  EXPECT_EQ(devMode_->retentionInstalled, 1u);
  devMode_->jobStorageMode = 4;
  qv::config::RefreshStorageFacts(Device(), devMode_.get());
  EXPECT_EQ(devMode_->jobStorageMode, 0u);
}

TEST_F(StorageTest, PrepareStorageNames) {
  pdev_->dwJobId = machine_->AddJob({.printer = kPrinter});
  pdev_->iPJLEncoding = 2;  // 7bitEncoding
  qv::devmode::PutText<WCHAR>(devMode_->storeUserName, 257, u"J\u00F6rg \"the\" admin longer than sixteen");
  devMode_->jobStorageMode = 1;
  devMode_->customJobName = 0;
  EXPECT_EQ(qv::config::PrepareStorageNames(Device(), pdev_.get(), u"Microsoft Word - Letter to Bob.doc", devMode_.get()), 1);
  EXPECT_EQ(std::u16string(pdev_->wszJobUserName), u"J~rg ~the~ admin");
  EXPECT_EQ(std::u16string(pdev_->wszJobName), u"Letter to Bob.do");

  // A custom name is sent as typed, but still cannot break out of its PJL string.
  devMode_->customJobName = 1;
  qv::devmode::PutText<WCHAR>(devMode_->storeUserName, 257, u"J\u00F6rg\"\n");
  qv::config::PrepareStorageNames(Device(), pdev_.get(), u"x", devMode_.get());
  EXPECT_EQ(std::u16string(pdev_->wszJobUserName), u"J\u00F6rg~~");

  qv::devmode::PutText<WCHAR>(devMode_->storeUserName, 257, u"");
  qv::config::PrepareStorageNames(Device(), pdev_.get(), u"x", devMode_.get());
  EXPECT_EQ(std::u16string(pdev_->wszJobUserName), u"UNTITLED");
}

TEST_F(StorageTest, SecurePrintAvailability) {
  EXPECT_FALSE(qv::inject::IsSecurePrintAvailable(nullptr));
  EXPECT_FALSE(qv::inject::IsSecurePrintAvailable(device_.devobj.hPrinter));
  const std::u16string provider = u"qv_EmbeddedPin_v1={numeric,4,12}";
  machine_->SetPrinterData(kPrinter, u"PrinterDriverData\\JCTData", u"SecurePrintKeyProviders", REG_SZ,
                           std::span<const BYTE>(reinterpret_cast<const BYTE*>(provider.c_str()),
                                                 (provider.size() + 1) * 2));
  EXPECT_TRUE(qv::inject::IsSecurePrintAvailable(device_.devobj.hPrinter));
  SetNumber(u"DisableSecurePrinting", 1);
  EXPECT_FALSE(qv::inject::IsSecurePrintAvailable(device_.devobj.hPrinter));
}

TEST_F(StorageTest, RemoteSessionMarksTheJobOnServer2003Only) {
  const DWORD id = machine_->AddJob({.printer = kPrinter, .parameters = u"/p=12"});
  JOB_INFO_2W job{};
  job.JobId = id;
  machine_->SetOsVersion({.major = 5, .minor = 2, .build = 3790});
  qv::device::Environment::Instance().Reset();
  EXPECT_FALSE(qv::config::MarkRemoteSessionJob(device_.devobj.hPrinter, &job));  // console session
  SetEnvironmentVariableW(u"SESSIONNAME", u"RDP-Tcp#4");
  EXPECT_TRUE(qv::config::MarkRemoteSessionJob(device_.devobj.hPrinter, &job));
  JOB_INFO_2W* read = nullptr;
  ASSERT_TRUE(qv::config::GetJobInfo2(device_.devobj.hPrinter, id, &read, nullptr));
  EXPECT_EQ(std::u16string(read->pParameters), u"/d= MDDisplayed/p=12");
  qv::config::FreeBlock(read);
  SetEnvironmentVariableW(u"SESSIONNAME", nullptr);
  qv::device::Environment::Instance().Reset();
}

TEST_F(StorageTest, SpoolDatatypeOfThePrinter) {
  qv::config::ReadSpoolDatatype(pdev_.get(), device_.devobj.hPrinter);
  EXPECT_EQ(pdev_->iSpoolDatatype, 2u);
}

}  // namespace
}  // namespace qv::testing
