// The directory service's WinNT provider over the machine's accounts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/directory/ads.h"
#include "support/temp_machine.h"

namespace {

class Directory : public qv::testing::MachineTest {
 protected:
  void SetUp() override {
    machine_->AddUser({.name = u"Accounting", .domain = u"QVCORP", .sid = u"S-1-5-21-7-7-7-1201", .kind = 2});
    machine_->AddUser({.name = u"Print Admins", .domain = u"QVCORP", .sid = u"S-1-5-21-7-7-7-1202", .kind = 2});
    machine_->AddUser({.name = u"carol", .domain = u"QVCORP", .sid = u"S-1-5-21-7-7-7-1001",
                       .memberOf = {u"S-1-5-21-7-7-7-1202", u"S-1-5-21-7-7-7-1201"}});
    machine_->AddUser({.name = u"dave", .domain = u"QVCORP", .sid = u"S-1-5-21-7-7-7-1002"});
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  }
  void TearDown() override { CoUninitialize(); }

  // The names of the user's groups, read as callers do: one item at a time until S_FALSE.
  std::vector<std::u16string> GroupNames(const char16_t* path) {
    std::vector<std::u16string> names;
    IADsUser* user = nullptr;
    EXPECT_EQ(ADsOpenObject(path, nullptr, nullptr, ADS_SECURE_AUTHENTICATION | ADS_READONLY_SERVER, IID_IADsUser,
                            reinterpret_cast<void**>(&user)),
              S_OK);
    if (!user) return names;
    IADsMembers* groups = nullptr;
    IUnknown* unknown = nullptr;
    IEnumVARIANT* items = nullptr;
    EXPECT_EQ(user->Groups(&groups), S_OK);
    EXPECT_EQ(groups->get__NewEnum(&unknown), S_OK);
    EXPECT_EQ(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items)), S_OK);
    EXPECT_EQ(items->Reset(), S_OK);
    VARIANT item;
    VariantInit(&item);
    ULONG fetched = 0;
    while (items->Next(1, &item, &fetched) == S_OK) {
      EXPECT_EQ(item.vt, VT_DISPATCH);
      IADsGroup* group = nullptr;
      EXPECT_EQ(item.pdispVal->QueryInterface(IID_IADsGroup, reinterpret_cast<void**>(&group)), S_OK);
      BSTR name = nullptr;
      EXPECT_EQ(group->get_Name(&name), S_OK);
      names.emplace_back(name, SysStringLen(name));
      SysFreeString(name);
      group->Release();
      VariantClear(&item);
    }
    EXPECT_EQ(fetched, 0u);
    items->Release();
    unknown->Release();
    groups->Release();
    user->Release();
    return names;
  }
};

TEST_F(Directory, AUsersGroupsComeInTheOrderTheMachineDeclares) {
  EXPECT_EQ(GroupNames(u"WinNT://QVCORP/carol"), (std::vector<std::u16string>{u"Print Admins", u"Accounting"}));
  EXPECT_EQ(GroupNames(u"winnt://qvcorp/CAROL,user"), (std::vector<std::u16string>{u"Print Admins", u"Accounting"}));
  EXPECT_TRUE(GroupNames(u"WinNT://QVCORP/dave").empty());
}

TEST_F(Directory, RefusesWhatItCannotAnswer) {
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(ADsOpenObject(u"WinNT://QVCORP/nobody", nullptr, nullptr, 0, IID_IADsUser, &object), E_ADS_USER_NOT_FOUND);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(ADsOpenObject(u"WinNT://OTHER/carol", nullptr, nullptr, 0, IID_IADsUser, &object), E_ADS_USER_NOT_FOUND);
  for (const char16_t* path : {u"LDAP://QVCORP/carol", u"WinNT://QVCORP", u"WinNT:///carol", u"WinNT://QVCORP/carol,printer",
                               u"WinNT://QVCORP/a/b"})
    EXPECT_EQ(ADsOpenObject(path, nullptr, nullptr, 0, IID_IADsUser, &object), E_ADS_BAD_PATHNAME);
  // A group is no user.
  EXPECT_EQ(ADsOpenObject(u"WinNT://QVCORP/Accounting", nullptr, nullptr, 0, IID_IADsUser, &object), E_NOINTERFACE);
  EXPECT_EQ(ADsOpenObject(u"WinNT://QVCORP/Accounting", nullptr, nullptr, 0, IID_IADsGroup, &object), S_OK);
  static_cast<IADsGroup*>(object)->Release();
  // No login is taken on trust.
  EXPECT_EQ(ADsOpenObject(u"WinNT://QVCORP/carol", u"carol", u"secret", ADS_SECURE_AUTHENTICATION, IID_IADsUser,
                          &object),
            E_ACCESSDENIED);
  CoUninitialize();
  EXPECT_EQ(ADsOpenObject(u"WinNT://QVCORP/carol", nullptr, nullptr, 0, IID_IADsUser, &object), CO_E_NOTINITIALIZED);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

}  // namespace
