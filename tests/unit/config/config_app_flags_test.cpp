#include <gtest/gtest.h>

#include "config/app_flags.h"
#include "device/environment.h"
#include "fixture_modules.h"
#include "platform/kernel/process.h"
#include "platform/text/utf.h"
#include "support/temp_machine.h"

namespace {

using qv::config::CTarvelAppFlags;

class AppFlagsTest : public qv::testing::MachineTest {
 protected:
  void SetUp() override {
    qv::kernel::ResetProcessState();
    qv::device::Environment::Instance().Reset();
  }
  void TearDown() override {
    qv::kernel::ResetProcessState();
    qv::device::Environment::Instance().Reset();
  }
};

TEST_F(AppFlagsTest, TheProgramIsKnownByItsPathAndVersionResource) {
  qv::testing::InstallModule(*machine_, QV_RESOURCE_DE_MODULE, u"C:\\Program Files\\Office\\WINWORD.EXE");
  qv::kernel::SetProcessImagePath(u"C:\\Program Files\\Office\\WINWORD.EXE");
  CTarvelAppFlags flags;
  ASSERT_TRUE(qv::config::InitAppFlags(flags));
  EXPECT_STREQ(flags.fileNameUtf8, "WINWORD.EXE");
  EXPECT_EQ(flags.baseNameUpper, u"WINWORD");
  EXPECT_EQ(std::u16string(flags.modulePath), u"C:\\Program Files\\Office\\WINWORD.EXE");
  // No translation table: the description is asked as 040904e4.
  EXPECT_EQ(flags.fileDescription, u"Microsoft Word");
  EXPECT_EQ(qv::config::GetFlags(flags), 0x9C000200u);
  EXPECT_EQ(flags.cachedFlags.load(), static_cast<LONG>(0x9C000200u));
}

TEST_F(AppFlagsTest, FactsThatCannotBeHadLeaveTheLaterOnesEmpty) {
  struct Case {
    const char16_t* image;
    bool initialised;
    const char* fileName;
    std::optional<std::u16string> base;
    DWORD flags;
  };
  const Case cases[] = {
      {u"C:\\Windows\\notepad.exe", false, "notepad.exe", u"NOTEPAD", 0},  // no version resource; both rows versioned
      {u"C:\\Windows\\System32\\spoolsv.exe", false, "spoolsv.exe", u"SPOOLSV", 0x20004000},
      {u"C:\\Tools\\makefile", false, "", std::nullopt, 0},  // a name without dot
  };
  for (const Case& c : cases) {
    qv::kernel::SetProcessImagePath(c.image);
    CTarvelAppFlags flags;
    EXPECT_EQ(qv::config::InitAppFlags(flags), c.initialised);
    EXPECT_STREQ(flags.fileNameUtf8, c.fileName);
    EXPECT_EQ(flags.baseNameUpper, c.base);
    EXPECT_FALSE(flags.fileDescription);
    EXPECT_EQ(qv::config::GetFlags(flags), c.flags) << qv::text::ToUtf8(c.image);
  }
}

TEST(AppFlagsTableTest, RowsMatchByExactBaseNameAndPlainVersionFields) {
  CTarvelAppFlags flags;
  EXPECT_EQ(flags.rowCount, 34u);
  struct Case {
    const char* name;
    DWORD flags;
  };
  for (const Case& c : {Case{"devcaps2", 0x00010000}, Case{"devcaps2.exe", 0}, Case{"winword.exe", 0x9C000200},
                        Case{"WINWORD", 0x9C000200}, Case{"winword", 0}, Case{"Acrobat.exe", 0x0E020000}, Case{"illustra.exe", 0x00010021},
                        Case{"adobe_il.exe", 0}, Case{"notepad.exe", 0}, Case{"qw", 0x00000020},
                        Case{"qw.exe", 0x00000020}, Case{"FreeHand 9.exe", 0x00010018}, Case{"InDesign", 0x00010000},
                        Case{"indesign.exe", 0}, Case{"a.b.hwp.exe", 0}, Case{"hwp.tar.exe", 0}, Case{"", 0}}) {
    EXPECT_EQ(qv::config::GetFlagsByName(flags, c.name), c.flags) << c.name;
  }
  EXPECT_EQ(flags.cachedFlags.load(), -2);  // by name: never cached
  EXPECT_EQ(qv::config::GetFlags(flags), 0u);  // no base name yet: 0, not cached
  EXPECT_EQ(flags.cachedFlags.load(), -2);
}

TEST_F(AppFlagsTest, TheEnvironmentHoldsTheProcesssFlags) {
  qv::kernel::SetProcessImagePath(u"C:\\Windows\\System32\\spoolsv.exe");
  CTarvelAppFlags* flags = qv::config::GetAppFlags();
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(qv::config::GetAppFlags(), flags);
  EXPECT_EQ(qv::config::GetFlags(*flags), 0x20004000u);
  EXPECT_EQ(qv::device::Environment::Instance().IsSpoolerByAppFlags(), 1);
  qv::device::Environment::Instance().Reset();
  qv::kernel::SetProcessImagePath(u"C:\\Windows\\System32\\SPOOLSV.EXE");
  EXPECT_EQ(qv::device::Environment::Instance().IsSpoolerByAppFlags(), 0);
}

}  // namespace
