// What follows a merge: user facts, combined media, the resolution of very large pages and the
// printer's job counter.
#include <gtest/gtest.h>

#include "devmode_operations/devmode_operation.h"
#include "devmode_operations/post_merge.h"
#include "devmode/text_copy.h"
#include "operation_fixture.h"
#include "platform/machine/machine.h"
#include "platform/kernel/profile.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"

namespace {

using qv::machine::Hive;

class PostMergeTest : public qv::testing::OperationTest {
 protected:
  OEMDevMode Merged(const OEMDevMode& in, DWORD mode = OEMDM_MERGE) {
    in_ = qv::testing::StoredForm(in);
    OEMDMPARAM param = Param();
    EXPECT_TRUE(qv::devmode::DevModeOperation(nullptr, mode, &param));
    return Out();
  }
  OEMDevMode Defaults() { return qv::testing::DefaultRecord(pubIn_); }
  // The printer's own key: the user's preset key named by the printer data.
  void PresetKey() {
    machine_->SetPrinterData(qv::testing::kPrinter, u"QVPresetRoot", u"QVRestrictedUserGuid", REG_SZ,
                             qv::machine::EncodeString(u"{0A1B}"));
  }
  static constexpr const char16_t* kPresetKeyPath = u"Software\\Quenvalle\\{0A1B}";
};

TEST_F(PostMergeTest, UserNamesAreRefreshedUnlessFixed) {
  OEMDevMode r = Defaults();
  qv::devmode::PutText<WCHAR>(r.storeUserName, 257, u"BOB");
  qv::devmode::PutText<WCHAR>(r.separatorUserName, 256, u"bob");
  r.wmUseUserName = 1;
  OEMDevMode got = Merged(r);
  EXPECT_EQ(std::u16string_view(got.storeUserName), u"ALICE");
  EXPECT_EQ(std::u16string_view(got.separatorUserName), u"alice");
  EXPECT_EQ(std::u16string_view(got.userName), u"alice");
  EXPECT_EQ(std::u16string_view(got.userDomain), u"CORP");
  EXPECT_EQ(std::u16string_view(got.wmText), u"alice");

  r.userNameFixed = 1;
  got = Merged(r);
  EXPECT_EQ(std::u16string_view(got.storeUserName), u"BOB");
  EXPECT_EQ(std::u16string_view(got.separatorUserName), u"bob");
  EXPECT_EQ(std::u16string_view(got.userName), u"alice");

  // The spooler refreshes only userName: it runs as another account.
  r.userNameFixed = 0;
  qv::testing::AsProcess(u"C:\\Windows\\System32\\spoolsv.exe");
  got = Merged(r);
  EXPECT_EQ(std::u16string_view(got.storeUserName), u"BOB");
  EXPECT_EQ(std::u16string_view(got.userName), u"alice");
}

TEST_F(PostMergeTest, ARememberedNetworkUserNameWins) {
  WritePrivateProfileStringW(u"NWUSERNAME", u"NWUSERNAME", u"nw.carol", u"qvmnwun.ini");
  const OEMDevMode got = Merged(Defaults());
  EXPECT_EQ(std::u16string_view(got.userName), u"nw.carol");
  EXPECT_EQ(std::u16string_view(got.storeUserName), u"NW.CAROL");
}

TEST_F(PostMergeTest, CombinedMediaMovesTheMediaOutOfThePaperSource) {
  machine_->SetPrinterData(qv::testing::kPrinter, u"", qv::devmode::kCombinedMediaStatusValue, REG_DWORD,
                           qv::machine::EncodeDword(1));
  OEMDevMode r = Defaults();
  r.paperDSource = 0x10004;
  pubIn_.dmDefaultSource = pubOut_.dmDefaultSource = 1007;
  Merged(r);
  EXPECT_EQ(pubIn_.dmMediaType, 7u);
  EXPECT_EQ(pubOut_.dmMediaType, 7u);
  EXPECT_EQ(pubOut_.dmDefaultSource, 1007);

  r.rawSpooling = 1;
  Merged(r);
  EXPECT_EQ(pubOut_.dmDefaultSource, 4) << "a raw-spooled job selects pair D's tray";
}

TEST(LargePageQuality, HalvesUntilThePageFitsOrTheQualityIs150) {
  const struct {
    LONG width, height;
    SHORT quality, want;
  } cases[] = {
      {20000, 30000, 600, 150},     // 70866 dots; 35433 at 300, still too many; 150 stops the loop
      {2100, 2970, 600, 600},       // A4
      {13000, 2970, 600, 600},      // 30708 dots fit
      {14000, 2970, 600, 300},      // 33070 dots do not
      {200000, 300000, 1200, 150},
      {20000, 30000, -4, -4},       // a device resolution code is left alone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qv::devmode::LimitLargePageQuality(c.width, c.height, c.quality), c.want) << c.width;
  }
}

TEST_F(PostMergeTest, LargePagesGetALowerResolutionInBothPublicDeviceModes) {
  OEMDevMode r = Defaults();
  r.largePageResolution = 1;
  pubIn_.dmPaperSize = 0;
  pubIn_.dmPaperWidth = 20000;
  pubIn_.dmPaperLength = 30000;
  pubIn_.dmPrintQuality = pubOut_.dmPrintQuality = 600;
  Merged(r);
  EXPECT_EQ(pubIn_.dmPrintQuality, 150);
  EXPECT_EQ(pubIn_.dmYResolution, 150);
  EXPECT_EQ(pubOut_.dmPrintQuality, 150);
  EXPECT_EQ(pubOut_.dmYResolution, 150);

  // Never lowered for a record that says so (2), nor when the program does not ask for it.
  for (DWORD setting : {2u, 0u}) {
    r.largePageResolution = setting;
    pubIn_.dmPrintQuality = pubOut_.dmPrintQuality = 600;
    Merged(r);
    EXPECT_EQ(pubOut_.dmPrintQuality, 600) << setting;
  }
  r.appFlags = 0x00010000;  // the program's flag asks for it when the record leaves it open
  Merged(r);
  EXPECT_EQ(pubOut_.dmPrintQuality, 150);
}

TEST_F(PostMergeTest, LargePagesMeasureThePrintersForm) {
  machine_->AddForm({.name = u"Letter", .width = 215900, .height = 279400});
  machine_->AddForm({.name = u"Banner", .flags = 0, .width = 600000, .height = 3000000});
  OEMDevMode r = Defaults();
  r.largePageResolution = 1;
  pubIn_.dmPaperSize = 2;  // the second form: 6000 x 30000 tenths
  pubIn_.dmPaperWidth = pubIn_.dmPaperLength = 100;
  pubIn_.dmPrintQuality = 600;
  Merged(r);
  EXPECT_EQ(pubOut_.dmPrintQuality, 150);

  // A program with flag 0x100 measures the user form its record names instead.
  pubIn_.dmPaperSize = 1;
  pubIn_.dmPrintQuality = 600;
  Merged(r);
  EXPECT_EQ(pubOut_.dmPrintQuality, 600) << "Letter fits";
  r.appFlags = 0x100;
  r.paperSize = 2;
  pubIn_.dmPrintQuality = 600;
  Merged(r);
  EXPECT_EQ(pubOut_.dmPrintQuality, 150);
}

TEST_F(PostMergeTest, TheFirstMergeMakesThePrintersJobCounter) {
  PresetKey();
  OEMDevMode got = Merged(Defaults());
  EXPECT_EQ(got.jobCounterNew, 1u);
  const auto counter = machine_->RegistryValueOf(Hive::CurrentUser, kPresetKeyPath, qv::devmode::kJobCountValue);
  ASSERT_TRUE(counter);
  EXPECT_EQ(counter->type, REG_SZ);
  EXPECT_EQ(counter->data, (std::vector<BYTE>{'1', 0, 0, 0, 0}));

  // Later merges keep the counter; a lost value is written again.
  machine_->SetRegistryValue(Hive::CurrentUser, kPresetKeyPath, qv::devmode::kJobCountValue, REG_SZ,
                             std::vector<BYTE>{'4', '2', 0, 0, 0});
  got = Merged(Defaults());
  EXPECT_EQ(got.jobCounterNew, 0u);
  EXPECT_EQ(machine_->RegistryValueOf(Hive::CurrentUser, kPresetKeyPath, qv::devmode::kJobCountValue)->data,
            (std::vector<BYTE>{'4', '2', 0, 0, 0}));

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kPresetKeyPath, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(key, qv::devmode::kJobCountValue), ERROR_SUCCESS);
  RegCloseKey(key);
  got = Merged(Defaults());
  EXPECT_EQ(got.jobCounterNew, 0u) << "the key was there: the counter is not new";
  const auto rewritten = machine_->RegistryValueOf(Hive::CurrentUser, kPresetKeyPath, qv::devmode::kJobCountValue);
  ASSERT_TRUE(rewritten) << "a lost value is written again";
  EXPECT_EQ(rewritten->type, REG_SZ);
  EXPECT_EQ(rewritten->data, (std::vector<BYTE>{'1', 0, 0, 0, 0}));
}

TEST_F(PostMergeTest, RemoteQueueMarksAConnectionToAServer) {
  qv::machine::Printer connection;
  connection.name = u"Remote";
  connection.server = u"\\\\PRINTSRV";
  connection.driver = u"QV Universal PS";
  connection.port = u"IP_10.0.0.9";
  machine_->AddPrinter(connection);
  EXPECT_EQ(Merged(Defaults()).remoteQueue, 0u);
  ClosePrinter(printer_);
  ASSERT_TRUE(OpenPrinterW(u"\\\\PRINTSRV\\Remote", &printer_, nullptr));
  EXPECT_EQ(Merged(Defaults()).remoteQueue, 1u);
}

}  // namespace

namespace {

class ProgramFactsTest : public PostMergeTest {};

TEST_F(ProgramFactsTest, TheProgramsIdentityAndFlagsAreWritten) {
  qv::testing::AsProcess(u"C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE");
  OEMDevMode got = Merged(Defaults());
  EXPECT_EQ(got.appFlags, 0x9C000200u);
  EXPECT_STREQ(got.appFileName, "WINWORD.EXE");
  EXPECT_EQ(std::u16string_view(got.appPath), u"C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE");

  // A file name of 20 bytes keeps 14 and is not remembered, whatever its flags.
  qv::testing::AsProcess(u"C:\\Tools\\ABCDEFGHIJKLMNOP.EXE");
  got = Merged(Defaults());
  EXPECT_STREQ(got.appFileName, "ABCDEFGHIJKLMN");
  EXPECT_EQ(got.appFlags, 0u);
}

// Outlook's name is remembered in the printer's own key, and the spooler, which cannot see the
// program, takes it from there for a record without one.
TEST_F(ProgramFactsTest, TheSpoolerLearnsTheProgramFromAppName) {
  PresetKey();
  qv::testing::AsProcess(u"C:\\Program Files\\Microsoft Office\\OUTLOOK.EXE");
  OEMDevMode got = Merged(Defaults());
  EXPECT_EQ(got.appFlags, 0x40000000u);
  const auto remembered = machine_->RegistryValueOf(Hive::CurrentUser, kPresetKeyPath, u"AppName");
  ASSERT_TRUE(remembered);
  EXPECT_EQ(remembered->data, (std::vector<BYTE>{'O', 'U', 'T', 'L', 'O', 'O', 'K', '.', 'E', 'X', 'E', 0}));

  qv::testing::AsProcess(u"C:\\Windows\\System32\\spoolsv.exe");
  OEMDevMode anonymous = Defaults();
  got = Merged(anonymous);
  EXPECT_STREQ(got.appFileName, "OUTLOOK.EXE");
  EXPECT_EQ(got.appFlags, 0x20004000u) << "the flags stay the spooler's own";

  // A name without that flag is not taken.
  machine_->SetRegistryValue(Hive::CurrentUser, kPresetKeyPath, u"AppName", REG_BINARY,
                             std::vector<BYTE>{'W', 'I', 'N', 'W', 'O', 'R', 'D', '.', 'E', 'X', 'E', 0});
  EXPECT_STREQ(Merged(anonymous).appFileName, "");
}

}  // namespace
