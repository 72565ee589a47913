// The account a user name from outside becomes: never one account for two users, nothing that
// leads out of C:\Users or names a device, and the same account every time.
#include "host/job_user.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/kernel/process.h"
#include "platform/kernel/system_info.h"
#include "platform/text/utf.h"
#include "support/temp_machine.h"

namespace {

TEST(MachineUserName, KeepsLettersOfEveryScriptAndEscapesEverythingElse) {
  const struct {
    std::string user, account;
  } cases[] = {
      {"alice", "alice"},
      {"john.smith@corp-1_a", "john.smith@corp-1_a"},
      {"john smith", "john~20smith"},
      {"john~20smith", "john~7E20smith"},  // the escape character itself
      {"J\xC3\xBCrgen", "J\xC3\xBCrgen"},  // Jürgen in UTF-8
      {"J\xFCrgen", "J~FCrgen"},           // a Latin-1 byte is no letter of UTF-8
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"no\xC2\xA0" "break", "no~C2~A0break"},        // a no-break space is no letter
      {"over\xC0\xAFlong", "over~C0~AFlong"},         // an overlong '/'
      {"a\x1b[31mb", "a~1B~5B31mb"},
      {"../../tmp/x", "~2E.~2F..~2Ftmp~2Fx"},
      {".profile", "~2Eprofile"},
      {"bob.", "bob~2E"},  // Windows drops a trailing dot from a folder's name
      {"a\\b:c", "a~5Cb~3Ac"},
      {"con", "~63on"},
      {"LPT1.txt", "~4CPT1.txt"},
      {"console", "console"},
      {"", "~"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::host::MachineUserName(c.user), c.account) << c.user;
}

TEST(MachineUserName, LongNamesEndWithAHashAndStayApart) {
  const std::string a(100, 'a'), b = std::string(99, 'a') + "b";
  const std::string named = qv::host::MachineUserName(a);
  EXPECT_EQ(named.size(), 64u);
  EXPECT_EQ(named.substr(0, 48), std::string(46, 'a') + "~~");
  EXPECT_EQ(named.find_first_not_of("0123456789abcdef", 48), std::string::npos) << named;
  EXPECT_NE(qv::host::MachineUserName(b), named);
  EXPECT_EQ(qv::host::MachineUserName(a), named);
  // A name is never cut inside an escape or a character.
  const std::string spaces = qv::host::MachineUserName(std::string(40, ' '));
  std::string escapes;
  for (int i = 0; i < 15; ++i) escapes += "~20";
  EXPECT_EQ(spaces.substr(0, 47), escapes + "~~");
  EXPECT_EQ(spaces.size(), 63u);
  std::string umlauts = std::string(45, 'x');
  for (int i = 0; i < 10; ++i) umlauts += "\xC3\xBC";
  umlauts = qv::host::MachineUserName(umlauts);
  EXPECT_EQ(umlauts.substr(0, 47), std::string(45, 'x') + "~~");
}

TEST(MachineUserName, NamesThatLookAlikeBecomeDifferentAccounts) {
  const std::vector<std::string> users = {"john smith", "john_smith", "john~20smith", "john~7E20smith", "john-smith",
                                          "john.smith", "johnsmith",  "john\tsmith",   "_john smith",    ".john smith",
                                          "~2Ejohn smith", std::string(70, 'j'), std::string(71, 'j'),
                                          std::string(46, 'j') + "~~"};
  std::set<std::string> accounts;
  for (const auto& user : users) accounts.insert(qv::host::MachineUserName(user));
  EXPECT_EQ(accounts.size(), users.size());
}

class JobAccountTest : public qv::testing::MachineTest {
 protected:
  void TearDown() override { qv::kernel::ResetProcessState(); }
};

TEST_F(JobAccountTest, OneAccountPerNameAsWindowsComparesThem) {
  const qv::machine::User own = qv::host::JobAccount(*machine_, "Alice");  // the machine's own user
  EXPECT_EQ(own.sid, u"S-1-5-21-3623811015-3361044348-30300820-1013");
  EXPECT_EQ(own.name, u"alice");

  const qv::machine::User spaced = qv::host::JobAccount(*machine_, "john smith");
  const qv::machine::User underscored = qv::host::JobAccount(*machine_, "john_smith");
  EXPECT_EQ(spaced.name, u"john~20smith");
  EXPECT_EQ(spaced.domain, u"QVHOST");
  EXPECT_NE(spaced.sid, underscored.sid);
  EXPECT_EQ(spaced.sid.rfind(u"S-1-5-21-", 0), 0u);
  EXPECT_EQ(qv::host::JobAccount(*machine_, "JOHN SMITH").sid, spaced.sid);  // one account, any case
  EXPECT_EQ(qv::host::JobAccount(*machine_, "john smith").sid, spaced.sid);  // and every time
}

TEST_F(JobAccountTest, TheProcessActsAsTheUserAndTheMachineKeepsItsOwn) {
  qv::host::UseJobUser(*machine_, "J\xC3\xBCrgen M");
  WCHAR name[64] = {};
  DWORD size = 64;
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(std::u16string(name), u"J\u00fcrgen~20M");
  EXPECT_EQ(machine_->Setting(qv::machine::setting::kUserSid), "S-1-5-21-3623811015-3361044348-30300820-1013");
}

}  // namespace
