// The accounting and group lines of the job header and the notification job file, on a machine
// with a printer and a spooler job.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>

#include "inject/accounting.h"
#include "platform/machine/machine.h"
#include "platform/spooler/spooler.h"
#include "platform/text/utf.h"
#include "platform/win/last_error.h"
#include "support/fake_core_driver.h"
#include "support/pjl_checker.h"
#include "support/temp_machine.h"

namespace {

using qv::inject::Fragment;
using qv::machine::EncodeDword;
using qv::machine::Hive;

constexpr char16_t kPrinter[] = u"QV Accounting PS";
constexpr DWORD kJobId = 12;
constexpr char16_t kNotificationFile[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\qvmorvl.job";
constexpr char16_t kGroupMembership[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Group Policy\\GroupMembership";

template <size_t N>
void SetText(WCHAR (&field)[N], std::u16string_view text) {
  std::fill(std::begin(field), std::end(field), u'\0');
  text.copy(field, N - 1);
}

// The job's UUID is new for every job: shown as <uuid> once its form is checked.
std::string Masked(std::string text) {
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_replace(text, uuid, "<uuid>");
}

class AccountingTest : public qv::testing::MachineTest {
 protected:
  void SetUp() override {
    machine_->SetFixedTime("2012-03-05 09:07:03.000");
    machine_->AddPrinter({.name = kPrinter, .port = u"IP_10.0.0.5", .driver = u"QV Accounting Driver"});
    AddJob(kJobId, u"\\\\QVHOST", u"alice");
    ASSERT_TRUE(device_.OpenPrinter(kPrinter));
    pdev_->pOEMHelp = &driver_;
    pdev_->pDM = devmode_.get();
    pdev_->dwJobId = kJobId;
    pdev_->iPJLEncoding = 1;  // UTF8
    pdev_->iJobAccountingMode = qv::inject::kAccountingJobAccount;
    device_.devobj.pdevOEM = pdev_.get();
    SetText(devmode_->userName, u"carol");
    SetText(devmode_->userDomain, u"QVCORP");
    SetText(devmode_->appDescription, u"Word Processor");
    SetText(devmode_->appPath, u"C:\\Program Files\\Office\\WINWORD.EXE");
    SetText(devmode_->accountId, u"4711");
  }
  void AddJob(DWORD id, std::u16string machine, std::u16string user) {
    machine_->AddJob({.id = id, .printer = kPrinter, .machineName = std::move(machine), .userName = std::move(user),
                      .submitted = "2012-03-05 09:07:03.000"});
  }
  void EnableNotification() {
    machine_->SetPrinterData(kPrinter, u"", u"ORVLNotifyEventSetting", 4, EncodeDword(1));
  }
  // The accounting text, or "<none>" when it was not made.
  std::string Accounting() {
    Fragment<1000> text;
    if (!qv::inject::FormatAccountingAttributes(&driver_, pdev_.get(), &device_.devobj, devmode_.get(), text)) {
      EXPECT_TRUE(text.empty());
      return "<none>";
    }
    EXPECT_TRUE(qv::testing::AreStrictPjlLines(text.view()));
    return std::string(text.view());
  }
  std::string NotificationFile() {
    auto data = machine_->ReadFile(kNotificationFile);
    return data ? std::string(data->begin(), data->end()) : "<missing>";
  }

  qv::testing::FakeDriverPS driver_;
  qv::testing::FakeDevice device_;
  std::unique_ptr<OEMPDev> pdev_ = std::make_unique<OEMPDev>();
  std::unique_ptr<OEMDevMode> devmode_ = std::make_unique<OEMDevMode>();
};

constexpr char kJobAccount[] =
    "@PJL SET JOBATTR=\"JobAcct1=carol\"\n"
    "@PJL SET JOBATTR=\"JobAcct2=QVHOST\"\n"
    "@PJL SET JOBATTR=\"JobAcct3=QVCORP\"\n"
    "@PJL SET JOBATTR=\"JobAcct4=20120305090703\"\n"
    "@PJL SET JOBATTR=\"JobAcct5=<uuid>\"\n";

struct ModeCase {
  DWORD mode;
  DWORD pdlType;
  const char16_t* appPath;
  std::string text;
};

TEST_F(AccountingTest, EachModeWritesItsLines) {
  const std::string jobAccount = kJobAccount;
  const std::string program = "@PJL SET JOBATTR=\"JobAcct6=Word Processor\"\n";
  const std::string rest = "@PJL SET JOBATTR=\"JobAcct8=carol\"\n@PJL SET JOBATTR=\"JobAcct9=\"\n";
  const ModeCase cases[] = {
      {1, 4, u"C:\\Office\\WINWORD.EXE", jobAccount},
      {2, 4, u"C:\\Office\\WINWORD.EXE",
       "@PJL SET TIMESTAMP=\"20120305090703\"\n@PJL SET JOBATTR=\"JobAcct5=<uuid>\"\n"},
      // 2012-03-05 09:07:03 UTC is 0x4f548237 seconds after 1970.
      {3, 4, u"C:\\Office\\WINWORD.EXE",
       jobAccount + "@PJL SET TIMESTAMP=\"4f548237\"\n@PJL SET TIMESTAMP=\"20120305090703\"\n"},
      {3, 1, u"C:\\Office\\WINWORD.EXE", jobAccount + "@PJL SET TIMESTAMP=\"20120305090703\"\n"},
      {4, 4, u"C:\\Office\\WINWORD.EXE", jobAccount + program + "@PJL SET JOBATTR=\"JobAcct7=WINWORD.EXE\"\n" + rest},
      {5, 4, u"C:\\Office\\Tools\\winword.exe",
       jobAccount + program + "@PJL SET JOBATTR=\"JobAcct7=winword.exe\"\n" + rest},
      // Without a backslash in the program's path there is no file name: eight lines.
      {5, 4, u"WINWORD.EXE", jobAccount + program + rest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " pdlType " + std::to_string(c.pdlType));
    pdev_->iJobAccountingMode = c.mode;
    devmode_->pdlType = c.pdlType;
    SetText(devmode_->appPath, c.appPath);
    EXPECT_EQ(Masked(Accounting()), c.text);
  }
}

TEST_F(AccountingTest, TheAccountIdentifierFollowsTheAccountingTab) {
  pdev_->iJobAccountingMode = qv::inject::kAccountingGroupName;
  auto line8 = [&] {
    std::string text = Accounting();
    size_t at = text.find("JobAcct8=");
    return text.substr(at, text.find('"', at) - at);
  };
  EXPECT_EQ(line8(), "JobAcct8=carol") << "no tab: the user name";
  driver_.features["QVAccountingTabDisplay"] = "qvaccountid";
  EXPECT_EQ(line8(), "JobAcct8=4711");
  driver_.features["QVAccountingTabDisplay"] = "QVUserCode";
  EXPECT_EQ(line8(), "JobAcct8=") << "another option gives no identifier";
}

struct NameCase {
  const char16_t* devmodeUser;
  const char16_t* jobUser;
  const char16_t* domain;
  const char* user;
  const char* domainShown;
};

TEST_F(AccountingTest, UserAndDomainNames) {
  machine_->WriteTextFile(u"C:\\Windows\\System32\\drivers\\etc\\hosts", "10.1.2.3 acct-server.qvcorp\r\n");
  const NameCase cases[] = {
      {u"carol", u"alice", u"QVCORP", "carol", "QVCORP"},
      // An empty name in the device mode takes the job's, as the header sends it.
      {u"", u"alice", u"QVCORP", "alice", "QVCORP"},
      {u"", u"", u"QVCORP", "UNTITLED", "QVCORP"},
      // A device-mode name that the filter empties takes the header's default name too.
      {u"\"\"\"", u"alice", u"QVCORP", "UNTITLED", "QVCORP"},
      {u"\n\r", u"alice", u"QVCORP", "UNTITLED", "QVCORP"},
      // A domain given as an address is replaced by the address's host name.
      {u"carol", u"alice", u"10.1.2.3", "carol", "acct-server.qvcorp"},
      {u"carol", u"alice", u"\\\\10.1.2.3", "carol", "acct-server.qvcorp"},
      // Two leading backslashes go, with or without a lookup.
      {u"carol", u"alice", u"\\\\CORP", "carol", "CORP"},
  };
  DWORD id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    AddJob(++id, u"\\\\QVHOST", c.jobUser);
    pdev_->dwJobId = id;
    SetText(devmode_->userName, c.devmodeUser);
    SetText(devmode_->userDomain, c.domain);
    const std::string text = Accounting();
    EXPECT_NE(text.find("JobAcct1=" + std::string(c.user) + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("JobAcct3=" + std::string(c.domainShown) + "\"\n"), std::string::npos) << text;
  }
}

TEST_F(AccountingTest, NothingWithoutDeviceModeRecordOrJob) {
  Fragment<1000> text;
  EXPECT_FALSE(qv::inject::FormatAccountingAttributes(&driver_, pdev_.get(), &device_.devobj, nullptr, text));
  EXPECT_FALSE(qv::inject::FormatAccountingAttributes(&driver_, nullptr, &device_.devobj, devmode_.get(), text));
  pdev_->dwJobId = 999;
  EnableNotification();
  EXPECT_EQ(Accounting(), "<none>");
  EXPECT_EQ(NotificationFile(), "<missing>");
}

// Outside names (user, machine, domain, host name, program, account, in every encoding) can
// neither end their quoted value nor start a PJL line of their own.
TEST_F(AccountingTest, HostileNamesStayInsideTheirValues) {
  const std::u16string hostile = u"a\"b\n@PJL SET HOLD=ON)\\\r\"";
  machine_->WriteTextFile(u"C:\\Windows\\System32\\drivers\\etc\\hosts", "10.9.9.9 ev\"il)\\@PJL\r\n");
  AddJob(31, u"\\\\EV\"IL\n@PJL RDYMSG", hostile);
  pdev_->dwJobId = 31;
  pdev_->iJobAccountingMode = qv::inject::kAccountingGroupName;
  SetText(devmode_->appDescription, hostile);
  SetText(devmode_->appPath, u"C:\\x\\" + hostile);
  SetText(devmode_->accountId, hostile);
  driver_.features["QVAccountingTabDisplay"] = "QVAccountID";
  for (DWORD encoding : {0u, 1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(encoding);
    pdev_->iPJLEncoding = encoding;
    for (const char16_t* domain : {hostile.c_str(), u"10.9.9.9"}) {
      SetText(devmode_->userDomain, domain);
      for (const char16_t* user : {hostile.c_str(), u""}) {  // "" takes the job's hostile user name
        SetText(devmode_->userName, user);
        const std::string text = Accounting();  // checked line by line by the strict checker
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9) << text;
        EXPECT_EQ(text.find("\n@PJL SET HOLD"), std::string::npos);
      }
    }
  }
}

// A line too long for what is left of the text is left out whole, and so is everything after it.
TEST_F(AccountingTest, ALineThatDoesNotFitIsLeftOutWhole) {
  pdev_->iJobAccountingMode = qv::inject::kAccountingColorAuth;
  SetText(devmode_->userName, std::u16string(200, u'\u4e00'));  // 600 bytes in UTF-8, twice (JobAcct1, 8)
  const std::string text = Accounting();
  EXPECT_LE(text.size(), 999u);
  EXPECT_NE(text.find("JobAcct7=WINWORD.EXE\"\n"), std::string::npos);
  EXPECT_EQ(text.find("JobAcct8"), std::string::npos);
  EXPECT_EQ(text.find("JobAcct9"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(AccountingTest, ThePreviewIdentifierIsTheUuidOnlyWithThePreviewFeature) {
  Accounting();
  EXPECT_EQ(std::u16string(pdev_->wszJobUuid), u"0");
  driver_.features["QVPrintPreview"] = "True";
  const std::string text = Accounting();
  const size_t at = text.find("JobAcct5=") + 9;
  const std::string uuid = text.substr(at, 36);
  EXPECT_EQ(Masked(uuid), "<uuid>");
  EXPECT_EQ(std::u16string(pdev_->wszJobUuid), std::u16string(uuid.begin(), uuid.end()));
}

TEST_F(AccountingTest, TheJobIsAnnouncedInTheNotificationFile) {
  Accounting();
  EXPECT_EQ(NotificationFile(), "<missing>") << "not enabled for the printer";
  EnableNotification();
  const std::string text = Accounting();
  const std::string uuid = text.substr(text.find("JobAcct5=") + 9, 36);
  EXPECT_EQ(NotificationFile(), "[QVHOST-12]\r\nuser=carol\r\ndomain=QVCORP\r\nguid=" + uuid + "\r\n");

  // A name the filter empties is announced under the default name of the job's other lines.
  SetText(devmode_->userName, u"\"\"");
  ASSERT_TRUE(machine_->RemoveFile(kNotificationFile));
  const std::string untitled = Accounting();
  EXPECT_NE(untitled.find("JobAcct1=UNTITLED\"\n"), std::string::npos) << untitled;
  EXPECT_EQ(NotificationFile(), "[QVHOST-12]\r\nuser=UNTITLED\r\ndomain=QVCORP\r\nguid=" +
                                    untitled.substr(untitled.find("JobAcct5=") + 9, 36) + "\r\n");

  machine_->SetRegistryDword(Hive::LocalMachine, u"SOFTWARE\\Quenvalle\\QV ORVL", u"ORVLDisableAll", 1);
  ASSERT_TRUE(machine_->RemoveFile(kNotificationFile));
  Accounting();
  EXPECT_EQ(NotificationFile(), "<missing>") << "disabled for the machine";
}

TEST_F(AccountingTest, AJobOfAnotherMachineRemovesThatMachinesSectionOfTwoJobsBefore) {
  EnableNotification();
  machine_->WriteTextFile(kNotificationFile,
                          "[OTHERPC-40]\r\nuser=x\r\n[OTHERPC-41]\r\nuser=y\r\n[QVHOST-40]\r\nuser=z\r\n");
  AddJob(42, u"\\\\OTHERPC", u"dave");
  pdev_->dwJobId = 42;
  Accounting();
  std::string file = NotificationFile();
  EXPECT_EQ(file.find("[OTHERPC-40]"), std::string::npos);
  EXPECT_NE(file.find("[OTHERPC-41]"), std::string::npos);
  EXPECT_NE(file.find("[QVHOST-40]"), std::string::npos);
  EXPECT_NE(file.find("[OTHERPC-42]\r\nuser=carol\r\n"), std::string::npos);
  // A job of this computer removes nothing.
  AddJob(42 + 100, u"\\\\QVHOST", u"dave");
  machine_->WriteTextFile(kNotificationFile, "[QVHOST-140]\r\nuser=z\r\n");
  pdev_->dwJobId = 142;
  Accounting();
  EXPECT_NE(NotificationFile().find("[QVHOST-140]"), std::string::npos);
}

TEST(ResolveAddress, OnlyDottedAddressesAreLookedUp) {
  qv::testing::TempMachine machine;
  machine->WriteTextFile(u"C:\\Windows\\System32\\drivers\\etc\\hosts", "192.0.2.8 print-host\r\n");
  char output[260];
  char address[] = "192.0.2.8";
  EXPECT_EQ(qv::inject::ResolveAddressToHostName(address, output), 1);
  EXPECT_STREQ(output, "print-host");
  char name[] = "\\\\CORP";
  EXPECT_EQ(qv::inject::ResolveAddressToHostName(name, output), 0);
  EXPECT_STREQ(name, "CORP") << "the backslashes go in place";
  EXPECT_STREQ(output, "");
}

// --- the group lines ---

class GroupLinesTest : public AccountingTest {
 protected:
  void SetUp() override {
    AccountingTest::SetUp();
    pdev_->iJobAccountingMode = qv::inject::kAccountingGroupName;
    machine_->SetPrinterData(kPrinter, u"", u"SupportCACGroups", 4, EncodeDword(1));
    machine_->SetPrinterData(kPrinter, u"PrinterDriverData\\BidiCache", u"CAC-GROUP-NAME-SUPPORT", 4,
                             EncodeDword(1));
    machine_->AddUser({.name = u"Sales", .domain = u"QVCORP", .sid = u"S-1-5-21-7-7-7-1201", .kind = 2});
    machine_->AddUser(
        {.name = std::u16string(90, u'L'), .domain = u"QVCORP", .sid = u"S-1-5-21-7-7-7-1202", .kind = 2});
    machine_->AddUser({.name = u"Ops\"\n@PJL SET HOLD=ON", .domain = u"QVCORP", .sid = u"S-1-5-21-7-7-7-1203",
                       .kind = 2});
    machine_->AddUser({.name = u"carol", .domain = u"QVCORP", .sid = u"S-1-5-21-7-7-7-1001",
                       .memberOf = {u"S-1-5-21-7-7-7-1203", u"S-1-5-21-7-7-7-1201"}});
  }
  void SetPolicyGroups(DWORD count, std::initializer_list<const char16_t*> sids) {
    machine_->SetRegistryDword(Hive::CurrentUser, kGroupMembership, u"Count", count);
    DWORD i = 0;
    for (const char16_t* sid : sids)
      machine_->SetRegistryString(Hive::CurrentUser, kGroupMembership, u"Group" + qv::text::FromUtf8(std::to_string(i++)),
                                  sid);
  }
  std::string Groups() {
    auto text = qv::inject::FormatGroupLines(pdev_.get(), &device_.devobj);
    if (!text) return "<none>";
    EXPECT_TRUE(qv::testing::AreStrictPjlLines(*text));
    return *text;
  }
};

TEST_F(GroupLinesTest, PolicyGroupsAreNumberedAndLongNamesKeepTheirNumber) {
  // The third value is a user, not a group; a damaged count larger than the values is harmless.
  SetPolicyGroups(0xFFFFFFFF, {u"S-1-5-21-7-7-7-1201", u"S-1-5-21-7-7-7-1202", u"S-1-5-21-7-7-7-1001",
                               u"S-1-5-21-7-7-7-1203", u"not a sid"});
  EXPECT_EQ(Groups(), "@PJL SET GROUP1=\"Sales\"\n@PJL SET GROUP3=\"Ops~~@PJL SET HOLD=ON\"\n");
}

TEST_F(GroupLinesTest, AJobOfAnotherComputerAsksTheDirectory) {
  SetPolicyGroups(1, {u"S-1-5-21-7-7-7-1201"});
  AddJob(50, u"\\\\OTHERPC", u"carol");
  pdev_->dwJobId = 50;
  pdev_->iPJLEncoding = 2;  // 7bitEncoding
  EXPECT_EQ(Groups(), "@PJL SET GROUP1=\"Ops~~@PJL SET HOLD=ON\"\n@PJL SET GROUP2=\"Sales\"\n");
  SetText(devmode_->userName, u"nobody");
  EXPECT_EQ(Groups(), "<none>");
}

TEST_F(GroupLinesTest, NoTextWithoutSupportGroupsOrDeviceMode) {
  EXPECT_EQ(Groups(), "<none>") << "no group-policy memberships";
  SetPolicyGroups(1, {u"S-1-5-21-7-7-7-1201"});
  EXPECT_EQ(Groups(), "@PJL SET GROUP1=\"Sales\"\n");
  // Without the working device mode the device's stored one is used; a damaged one is refused.
  pdev_->pDM = nullptr;
  EXPECT_EQ(Groups(), "@PJL SET GROUP1=\"Sales\"\n");
  std::fill(std::begin(device_.privateDM), std::end(device_.privateDM), BYTE{0x5A});
  SetLastError(0);
  EXPECT_EQ(Groups(), "<none>");
  EXPECT_EQ(GetLastError(), 13u);
  pdev_->pDM = devmode_.get();
  machine_->SetPrinterData(kPrinter, u"PrinterDriverData\\BidiCache", u"CAC-GROUP-NAME-SUPPORT", 4, EncodeDword(0));
  EXPECT_EQ(Groups(), "<none>");
  EXPECT_FALSE(qv::inject::SupportsGroupNames(nullptr));
}

TEST_F(GroupLinesTest, OnlyJobsOfThisComputerAreLocal) {
  EXPECT_FALSE(qv::inject::IsJobFromOtherMachine(device_.devobj.hPrinter, kJobId));
  AddJob(60, u"\\\\qvhost", u"x");
  EXPECT_FALSE(qv::inject::IsJobFromOtherMachine(device_.devobj.hPrinter, 60));
  AddJob(61, u"QVHOST", u"x");
  EXPECT_TRUE(qv::inject::IsJobFromOtherMachine(device_.devobj.hPrinter, 61)) << "no leading backslashes";
  EXPECT_TRUE(qv::inject::IsJobFromOtherMachine(device_.devobj.hPrinter, 999)) << "no job";
}

}  // namespace
