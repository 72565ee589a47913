#include <gtest/gtest.h>

#include "config/preset_store.h"
#include "config_fixture.h"
#include "platform/registry/registry.h"

namespace {

using qv::machine::Hive;
using qv::testing::ConfigTest;
using qv::testing::kPrinter;

class PresetTest : public ConfigTest {
 protected:
  void SetGuid(std::u16string_view guid) {
    machine_->SetPrinterData(kPrinter, u"QVPresetRoot", u"QVRestrictedUserGuid", REG_SZ,
                             qv::machine::EncodeString(guid));
  }
};

TEST_F(PresetTest, TheKeyPathNamesTheUsersPresetRoot) {
  qv::config::PresetStore store;
  EXPECT_TRUE(qv::config::BuildPresetKeyPath(store, kPrinter));
  EXPECT_EQ(std::u16string(store.keyPath), u"\\BCM");  // no value: the later open decides
  SetGuid(u"{1234-ABCD}");
  EXPECT_TRUE(qv::config::BuildPresetKeyPath(store, kPrinter));
  EXPECT_EQ(std::u16string(store.keyPath), u"Software\\Quenvalle\\{1234-ABCD}\\BCM");
  EXPECT_TRUE(qv::config::BuildPresetKeyPath(store, u"No such printer"));
  EXPECT_EQ(std::u16string(store.keyPath), u"\\BCM");
  // A text that leaves no room is not appended; a path that no longer fits is refused.
  SetGuid(std::u16string(250, u'g'));
  EXPECT_TRUE(qv::config::BuildPresetKeyPath(store, kPrinter));
  EXPECT_EQ(std::u16string(store.keyPath), u"Software\\Quenvalle\\\\BCM");
  SetGuid(std::u16string(236, u'g'));
  EXPECT_FALSE(qv::config::BuildPresetKeyPath(store, kPrinter));
}

TEST_F(PresetTest, ThePresetsPjlFileIsSizedThenRead) {
  SetGuid(u"{G}");
  machine_->SetRegistryString(Hive::CurrentUser, u"Software\\Quenvalle\\{G}\\BCM\\Office", u"PJLLocation",
                              u"C:\\Presets\\office.pjl");
  machine_->WriteTextFile(u"C:\\Presets\\office.pjl", "@PJL SET QTY=2\n");
  qv::config::PresetStore store;
  ASSERT_TRUE(qv::config::BuildPresetKeyPath(store, kPrinter));
  DWORD size = 0;
  ASSERT_TRUE(qv::config::ReadPresetPJL(store, u"Office", nullptr, &size));
  ASSERT_EQ(size, 15u);
  ASSERT_NE(store.key, nullptr);  // kept open for the read
  std::string bytes(size, '\0');
  ASSERT_TRUE(qv::config::ReadPresetPJL(store, u"Office", reinterpret_cast<BYTE*>(bytes.data()), &size));
  EXPECT_EQ(bytes, "@PJL SET QTY=2\n");

  qv::config::PresetStore other;
  qv::config::BuildPresetKeyPath(other, kPrinter);
  size = 0;
  EXPECT_FALSE(qv::config::ReadPresetPJL(other, u"Missing", nullptr, &size));
  machine_->SetRegistryString(Hive::CurrentUser, u"Software\\Quenvalle\\{G}\\BCM\\Gone", u"PJLLocation",
                              u"C:\\Presets\\gone.pjl");
  qv::config::PresetStore gone;
  qv::config::BuildPresetKeyPath(gone, kPrinter);
  EXPECT_FALSE(qv::config::ReadPresetPJL(gone, u"Gone", nullptr, &size));
}

}  // namespace
