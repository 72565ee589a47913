#include <gtest/gtest.h>

#include <cstring>

#include "config/block.h"
#include "config/job_info.h"
#include "config_fixture.h"
#include "platform/kernel/profile.h"
#include "platform/text/utf.h"

namespace {

using qv::config::FreeBlock;
using qv::testing::ConfigTest;
using qv::testing::kPrinter;

std::u16string Text(const WCHAR* text) { return std::u16string(qv::text::View(text)); }

// Every text pointer of the record lies inside the block and reads as expected.
void ExpectInside(const JOB_INFO_2W* job, DWORD size) {
  const auto* start = reinterpret_cast<const BYTE*>(job);
  for (const WCHAR* text : {job->pPrinterName, job->pMachineName, job->pUserName, job->pDocument, job->pDatatype,
                            job->pPrintProcessor, job->pParameters, job->pDriverName}) {
    if (!text) continue;
    const auto* p = reinterpret_cast<const BYTE*>(text);
    ASSERT_TRUE(p >= start && p + 2 * (qv::text::Length(text) + 1) <= start + size);
  }
  if (job->pDevMode) {
    const auto* p = reinterpret_cast<const BYTE*>(job->pDevMode);
    ASSERT_TRUE(p >= start && p < start + size);
  }
}

class JobInfoTest : public ConfigTest {
 protected:
  DWORD AddJob(std::u16string user = u"alice", std::u16string machine = u"\\\\QVHOST",
               std::u16string datatype = u"RAW", std::u16string parameters = u"") {
    return machine_->AddJob({.printer = kPrinter, .machineName = machine, .userName = user, .document = u"Report",
                             .datatype = datatype, .parameters = parameters});
  }
};


TEST_F(JobInfoTest, ReplacedTextsOfAnyLengthKeepEveryPointerInsideTheBlock) {
  DWORD id = AddJob();
  for (std::size_t length : {1u, 4u, 5u, 6u, 300u, 5000u}) {
    JOB_INFO_2W* job = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(qv::config::GetJobInfo2(printer_, id, &job, &size));
    std::u16string user(length, u'u');
    std::u16string machine(length + 3, u'm');
    qv::config::ReplaceJobString(user.c_str(), qv::config::kJobUserName, &job, &size);
    qv::config::ReplaceJobString(machine.c_str(), qv::config::kJobMachineName, &job, &size);
    ExpectInside(job, size);
    EXPECT_EQ(Text(job->pUserName), user);
    EXPECT_EQ(Text(job->pMachineName), machine);
    EXPECT_EQ(Text(job->pDocument), u"Report");
    EXPECT_EQ(Text(job->pPrinterName), kPrinter);
    // The record still goes back to the spooler whole.
    EXPECT_TRUE(qv::config::SetJobInfo2(printer_, id, job));
    FreeBlock(job);
  }
}

TEST_F(JobInfoTest, AShorterTextIsWrittenInPlaceAndAnEmptyOneChangesNothing) {
  DWORD id = AddJob(u"alexander");
  JOB_INFO_2W* job = nullptr;
  DWORD size = 0;
  ASSERT_TRUE(qv::config::GetJobInfo2(printer_, id, &job, &size));
  JOB_INFO_2W* before = job;
  DWORD sizeBefore = size;
  qv::config::ReplaceJobString(u"bob", qv::config::kJobUserName, &job, &size);
  qv::config::ReplaceJobString(u"", qv::config::kJobUserName, &job, &size);
  qv::config::ReplaceJobString(nullptr, qv::config::kJobMachineName, &job, &size);
  EXPECT_EQ(job, before);
  EXPECT_EQ(size, sizeBefore);
  EXPECT_EQ(Text(job->pUserName), u"bob");
  FreeBlock(job);
}

TEST_F(JobInfoTest, TheStoredNetworkUserNameReplacesTheJobsUserName) {
  DWORD id = AddJob(u"alice");
  struct Case {
    const char16_t* stored;
    const char16_t* expected;
  };
  for (const Case& c : {Case{u"alice", u"alice"}, Case{u"novell.user.with.long.name", u"novell.user.with.long.name"},
                        Case{u"ALICE", u"ALICE"}}) {
    WritePrivateProfileStringW(u"NWUSERNAME", u"NWUSERNAME", c.stored, u"qvmnwun.ini");
    JOB_INFO_2W* job = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(qv::config::GetJobInfo2(printer_, id, &job, &size));
    EXPECT_EQ(Text(job->pUserName), c.expected);
    ExpectInside(job, size);
    FreeBlock(job);
  }
}

TEST_F(JobInfoTest, MissingJobsGiveNoBlock) {
  JOB_INFO_2W* job = reinterpret_cast<JOB_INFO_2W*>(1);
  DWORD size = 7;
  EXPECT_FALSE(qv::config::GetJobInfo2(printer_, 999, &job, &size));
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(qv::config::SetJobInfo2(printer_, 999, nullptr));
}

TEST_F(JobInfoTest, RawJobsAreRecognisedByTheirDataType) {
  struct Case {
    const char16_t* datatype;
    bool raw;
  };
  for (const Case& c : {Case{u"NT EMF 1.008", false}, Case{u"RAW", true}, Case{u"RAW [FF appended]", true},
                        Case{u"text", true}, Case{u"TeXt", true}, Case{u"raw", false}, Case{u"TEXT2", false}}) {
    DWORD id = AddJob(u"alice", u"\\\\QVHOST", c.datatype);
    EXPECT_EQ(qv::config::IsRawJob(printer_, id), c.raw) << qv::text::ToUtf8(c.datatype);
  }
  EXPECT_FALSE(qv::config::IsRawJob(printer_, 999));
}

TEST(HostNameTest, AddressesAreLookedUpAndOtherNamesComeBackUnchanged) {
  std::u16string out;
  EXPECT_TRUE(qv::config::ResolveHostName(u"\\\\127.0.0.1", out));
  EXPECT_FALSE(out.empty());
  EXPECT_NE(out, u"\\\\127.0.0.1");
  EXPECT_FALSE(qv::config::ResolveHostName(u"\\\\SERVER", out));
  EXPECT_EQ(out, u"\\\\SERVER");
  EXPECT_FALSE(qv::config::ResolveHostName(u"", out));
  EXPECT_EQ(out, u"");
}

TEST_F(JobInfoTest, TheMachineNameBecomesTheHostName) {
  DWORD id = AddJob(u"alice", u"\\\\127.0.0.1");
  JOB_INFO_2W* job = nullptr;
  ASSERT_TRUE(qv::config::GetJobInfo2WithHost(printer_, id, &job));
  EXPECT_NE(Text(job->pMachineName), u"\\\\127.0.0.1");
  EXPECT_EQ(Text(job->pDocument), u"Report");
  FreeBlock(job);
  DWORD other = AddJob(u"alice", u"\\\\SERVER");
  ASSERT_TRUE(qv::config::GetJobInfo2WithHost(printer_, other, &job));
  EXPECT_EQ(Text(job->pMachineName), u"\\\\SERVER");
  FreeBlock(job);
}

}  // namespace
