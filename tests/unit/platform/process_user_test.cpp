// A process that acts as another account of the machine (a print server rendering a job as the
// user who sent it): every way the plug-in learns its user names that account, while the
// machine's current user, which other processes see, stays as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/kernel/environment.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/local_memory.h"
#include "platform/kernel/process.h"
#include "platform/kernel/system_info.h"
#include "platform/registry/registry.h"
#include "platform/security/sid.h"
#include "platform/security/token.h"
#include "platform/text/utf.h"
#include "spooler_fixture.h"

namespace qv::testing::spooler {
namespace {

const qv::machine::User kBob{u"bob", u"CORP", u"S-1-5-21-11-22-33-1201", 1, {}};

std::u16string UserName() {
  WCHAR name[64] = {};
  DWORD size = 64;
  return GetUserNameW(name, &size) ? std::u16string(name) : u"(none)";
}

std::u16string TokenSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return u"(none)";
  std::vector<BYTE> info(256);
  DWORD needed = 0;
  std::u16string sid = u"(none)";
  if (GetTokenInformation(token, TokenUser, info.data(), static_cast<DWORD>(info.size()), &needed)) {
    TOKEN_USER user;
    std::memcpy(&user, info.data(), sizeof user);
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(user.User.Sid, &text)) {
      sid = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return sid;
}

std::u16string CurrentUserValue() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Quenvalle", 0, KEY_READ, &key) != ERROR_SUCCESS) return u"(none)";
  WCHAR text[64] = {};
  DWORD type = 0, size = sizeof text;
  const LONG status = RegQueryValueExW(key, u"Owner", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::u16string(text) : u"(none)";
}

std::u16string JobUser(HANDLE printer) {
  DOC_INFO_1W doc{.pDocName = const_cast<LPWSTR>(u"Memo"), .pDatatype = const_cast<LPWSTR>(u"RAW")};
  const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
  if (job == 0) return u"(no job)";
  auto b = Query<JOB_INFO_2W>([&](LPBYTE p, DWORD c, LPDWORD n) { return GetJobW(printer, job, 2, p, c, n); });
  const std::u16string user = Text(reinterpret_cast<const JOB_INFO_2W*>(b.data())->pUserName);
  AbortPrinter(printer);
  return user;
}

class ProcessUserTest : public SpoolerTest {
 protected:
  void TearDown() override {
    SpoolerTest::TearDown();
    qv::kernel::ResetProcessState();
  }
};

TEST_F(ProcessUserTest, EveryWayOfAskingNamesTheAccountWhileTheMachineKeepsItsUser) {
  machine_->SetRegistryString(qv::machine::Hive::CurrentUser, u"Software\\Quenvalle", u"Owner", u"alice's");
  qv::kernel::SetProcessUser(kBob);

  EXPECT_EQ(UserName(), u"bob");
  EXPECT_EQ(TokenSid(), u"S-1-5-21-11-22-33-1201");
  EXPECT_EQ(JobUser(printer_), u"bob");
  EXPECT_EQ(qv::kernel::EnvironmentVariable(u"USERNAME"), u"bob");
  EXPECT_EQ(qv::kernel::EnvironmentVariable(u"USERDOMAIN"), u"CORP");
  EXPECT_EQ(qv::kernel::EnvironmentVariable(u"APPDATA"), u"C:\\Users\\bob\\AppData\\Roaming");
  EXPECT_TRUE(std::filesystem::is_directory(machine_.Root() / "drive_c/Users/bob/AppData/Local/Temp"));
  // HKCU is bob's own hive, made on first use; what he writes stays his.
  EXPECT_EQ(CurrentUserValue(), u"(none)");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Quenvalle", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const std::u16string bobs = u"bob's";
  ASSERT_EQ(RegSetValueExW(key, u"Owner", 0, REG_SZ, reinterpret_cast<const BYTE*>(bobs.c_str()),
                           static_cast<DWORD>((bobs.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(CurrentUserValue(), u"bob's");

  // The machine's own user is untouched: its setting, its environment and its hive.
  EXPECT_EQ(machine_->Setting(qv::machine::setting::kUserSid), "S-1-5-21-3623811015-3361044348-30300820-1013");
  const auto stored = machine_->RegistryValueOf(qv::machine::Hive::CurrentUser, u"Software\\Quenvalle", u"Owner");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data, qv::machine::EncodeString(u"alice's"));

  // Back to the machine's user.
  qv::kernel::ResetProcessState();
  EXPECT_EQ(UserName(), u"alice");
  EXPECT_EQ(TokenSid(), u"S-1-5-21-3623811015-3361044348-30300820-1013");
  EXPECT_EQ(JobUser(printer_), u"alice");
  EXPECT_EQ(qv::kernel::EnvironmentVariable(u"USERNAME"), u"alice");
  EXPECT_EQ(CurrentUserValue(), u"alice's");
}

// The account of a known SID keeps what the machine knows of it (its groups).
TEST_F(ProcessUserTest, AKnownAccountIsNotReplaced) {
  qv::machine::User member = kBob;
  member.memberOf = {u"S-1-5-32-545"};
  machine_->AddUser(member);
  qv::kernel::SetProcessUser(kBob);
  auto q = machine_->Database().Prepare("SELECT COUNT(*) FROM group_members WHERE member_sid_upper = ?");
  q.Bind(1, std::string("S-1-5-21-11-22-33-1201"));
  ASSERT_TRUE(q.Step());
  EXPECT_EQ(q.Int(0), 1);
}

}  // namespace
}  // namespace qv::testing::spooler
