#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/local_memory.h"
#include "platform/security/sid.h"
#include "platform/win/last_error.h"
#include "support/temp_machine.h"

namespace {

using qv::testing::MachineTest;

std::u16string RoundTrip(const char16_t* text) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(text, &sid)) return u"<refused>";
  LPWSTR back = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidW(sid, &back));
  std::u16string out = back;
  LocalFree(back);
  LocalFree(sid);
  return out;
}

TEST(SidText, ParsesAndWritesTheTextForm) {
  EXPECT_EQ(RoundTrip(u"S-1-5-21-3623811015-3361044348-30300820-1013"), u"S-1-5-21-3623811015-3361044348-30300820-1013");
  EXPECT_EQ(RoundTrip(u"s-1-5-18"), u"S-1-5-18");
  EXPECT_EQ(RoundTrip(u"S-1-0x5-0x12"), u"S-1-5-18");
  EXPECT_EQ(RoundTrip(u"S-1-0x100000000-1"), u"S-1-0x000100000000-1");
  EXPECT_EQ(RoundTrip(u"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15"), u"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15");
  for (const char16_t* bad : {u"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", u"S-2-5-18", u"S-1-5-4294967296",
                              u"S-1-5--1", u"S-1", u"X-1-5", u"S-1-5-18-", u""})
    EXPECT_EQ(RoundTrip(bad), u"<refused>") << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
}

class Accounts : public MachineTest {};

TEST_F(Accounts, LookupAccountSidAnswersInTwoCalls) {
  machine_->AddUser({u"Print Operators", u"BUILTIN", u"S-1-5-32-550", 4});
  PSID sid = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-32-550", &sid));
  DWORD nameLength = 0, domainLength = 0;
  SID_NAME_USE use{};
  EXPECT_FALSE(LookupAccountSidW(nullptr, sid, nullptr, &nameLength, nullptr, &domainLength, &use));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(nameLength, 16u);
  EXPECT_EQ(domainLength, 8u);
  std::u16string name(nameLength, u'\0'), domain(domainLength, u'\0');
  ASSERT_TRUE(LookupAccountSidW(u"\\\\QVHOST", sid, name.data(), &nameLength, domain.data(), &domainLength, &use));
  EXPECT_EQ(name.substr(0, nameLength), u"Print Operators");
  EXPECT_EQ(domain.substr(0, domainLength), u"BUILTIN");
  EXPECT_EQ(use, SidTypeAlias);
  EXPECT_FALSE(LookupAccountSidW(u"OTHERHOST", sid, name.data(), &nameLength, domain.data(), &domainLength, &use));
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
  LocalFree(sid);

  ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-21-1-2-3-999", &sid));
  nameLength = domainLength = 64;
  EXPECT_FALSE(LookupAccountSidW(nullptr, sid, name.data(), &nameLength, domain.data(), &domainLength, &use));
  EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
  LocalFree(sid);
}

}  // namespace
