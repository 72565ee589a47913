// The stored job's document header, the page rotation and the N-up redefinitions: exact bytes,
// the channel each takes, and each piece run in Ghostscript against the few names of the core
// driver's prolog that it uses.
#include "inject/nup_prolog.h"

#include <gtest/gtest.h>

#include <string>

#include "page_device_fixture.h"
#include "platform/spooler/spooler.h"
#include "platform/win/last_error.h"
#include "support/bytes.h"
#include "support/temp_machine.h"

namespace {

using namespace qv::inject;
using qv::testing::PageDeviceTest;
using qv::testing::RunsCleanly;

// The core driver's N-up names, as little of each as the pieces need to run.
constexpr std::string_view kNupProlog =
    "/d {def} bind def /bd {bind def} bind def /ld {load def} bind def /! {pop} bind def "
    "/T true def /F false def /nupshowpage {} def /LH {} def /nupv 6 array def "
    "/pgx_nup 1 def /pgy_nup 1 def /mysetup matrix def";

TEST_F(PageDeviceTest, StoredJobHeaderNamesTheUser) {
  qv::testing::FakeDriverPS passed;  // the interface the dispatcher hands over
  struct Case {
    std::u16string user;  // at most kJobUserNameUnits units
    std::string forLine;
  } cases[] = {
      {u"alice", "%%For: alice\r\n%"},
      {u"", "%%For: \r\n%"},
      {u"Eve\r\nquit\n(\f", "%%For: Evequit(\r\n%"},  // line breaks taken out
      {u"E\x1b%-12345X\x7f\u009b@", "%%For: E%-12345X@\r\n%"},  // no UEL, DEL or C1 control
      {u"\u00e9mile", "%%For: \xc3\xa9mile\r\n%"},
      {std::u16string(kJobUserNameUnits, u'x'), "%%For: " + std::string(kJobUserNameUnits, 'x') + "\r\n%"},
  };
  for (const auto& c : cases) {
    Reset();
    passed.spooled.clear();
    passed.spoolWrites = 0;
    std::copy(c.user.begin(), c.user.end(), pdev->wszJobUserName);
    dm.jobStorageMode = 2;
    WriteDocumentHeader(obj(), &passed, &dm);
    EXPECT_BYTES("%!PS-Adobe-3.0\r\n%%Title:\r\n" + c.forLine, passed.spooled);
    EXPECT_EQ(passed.spoolWrites, 3);
    EXPECT_EQ(driver.spoolWrites, 0);
    // The core driver's first line continues the lone "%"; the test's own line follows here.
    EXPECT_TRUE(RunsCleanly("", passed.spooled + "\n"));
  }
  Reset();
  passed.spooled.clear();
  dm.jobStorageMode = 0;
  WriteDocumentHeader(obj(), &passed, &dm);
  EXPECT_BYTES("", passed.spooled);
}

constexpr std::string_view kRotation =
    "initmatrix \r\n180 neg rotate currentpagedevice /PageSize get aload pop pop neg 0 translate\r\n "
    "0 currentpagedevice /PageSize get aload pop exch pop neg translate\r\nmysetup concat \r\n";

constexpr std::string_view kNupTail =
    "nupv astore !/pgx_nup 0 store/pgy_nup 0 store \r\n"
    "180 neg rotate currentpagedevice /PageSize get aload pop pop neg 0 translate \r\n"
    "0 currentpagedevice /PageSize get aload pop exch pop neg translate } bd\r\n";
const std::string kPlainNup = "/definenup {/LH/nupshowpage ld \r\n" + std::string(kNupTail);
const std::string kSeparatorNup =
    "/definenup {sepnup 10 eq {pop pop 1 1 6 -2 roll pop pop 0 1 6 2 roll} if /LH/nupshowpage ld \r\n" +
    std::string(kNupTail);

TEST_F(PageDeviceTest, PageRotationForOneUpAndBookletsNupDefinitionForTheRest) {
  struct Case {
    DWORD ppsCode, booklet;
    bool rotation, definition;
  } cases[] = {
      {3, 0, false, true},  // 4-up
      {1, 1, true, false},  // booklet
      {1, 0, true, false},
      {2, 2, true, false},  // N-up booklet
      {6, 0, false, true},
  };
  for (const auto& c : cases) {
    Reset();
    dm.pagesPerSheet = c.ppsCode, dm.booklet = c.booklet;
    WritePageRotation(obj(), &dm);
    EXPECT_BYTES(c.rotation ? kRotation : "", device.usage);
    device.usage.clear();
    WriteNupDefinition(obj(), &dm);
    EXPECT_BYTES(c.definition ? std::string_view(kPlainNup) : "", device.usage);
    EXPECT_EQ(driver.spoolWrites, 0);  // both go through the device object's services
  }
  EXPECT_TRUE(RunsCleanly(kNupProlog, kRotation));
}

TEST_F(PageDeviceTest, NupFrameSwitch) {
  struct Case {
    DWORD borders, docPages, page;
    std::string_view bytes;
  } cases[] = {
      {1, 2, 3, "/framenup F d\r\n"},  // page 3 of 2
      {1, 2, 2, "/framenup T d\r\n"},
      {1, 5, 0, "/framenup T d\r\n"},
      {1, 0, 0, "/framenup F d\r\n"},  // page count unknown
      {0, 2, 1, "/framenup F d\r\n"},
  };
  for (const auto& c : cases) {
    Reset();
    dm.pageBorders = c.borders;
    pdev->dwDocPageCount = c.docPages, pdev->dwPageNumber = c.page;
    EXPECT_EQ(WriteNupFrame(obj(), &driver, &dm), 1);
    EXPECT_BYTES(c.bytes, driver.spooled);
  }
  EXPECT_TRUE(RunsCleanly(kNupProlog, "/framenup T d\r\nframenup true ne {not-on} if"));
  EXPECT_TRUE(RunsCleanly(kNupProlog, "/framenup F d\r\nframenup false ne {not-off} if"));
  Reset();
  SetLastError(0);
  EXPECT_EQ(WriteNupFrame(obj(), &driver, nullptr), 0);
  EXPECT_EQ(GetLastError(), 13u);
  device.devobj.pdevOEM = nullptr;
  SetLastError(0);
  EXPECT_EQ(WriteNupFrame(obj(), &driver, &dm), 0);
  EXPECT_EQ(GetLastError(), 13u);
  EXPECT_EQ(WriteNupFrame(nullptr, &driver, &dm), 0);
  EXPECT_EQ(driver.spoolWrites, 0);
}

// The separator form depends on the printer's port, so these run on a machine.
class NupSeparatorTest : public PageDeviceTest {
 protected:
  void TearDown() override {
    if (device.devobj.hPrinter) ClosePrinter(device.devobj.hPrinter);
    device.devobj.hPrinter = nullptr;
  }
  qv::testing::TempMachine machine_;
};

TEST_F(NupSeparatorTest, SeparatorPagesTakeTheSeparatorFormExceptOnAFilePort) {
  EXPECT_EQ(kPlainNup.size(), 233u);
  EXPECT_EQ(kSeparatorNup.size(), 294u);
  machine_->AddPrinter({.name = u"Net Laser", .port = u"IP_10.0.0.7", .driver = u"Laser Driver"});
  machine_->AddPrinter({.name = u"File Laser", .port = u"FILE:", .driver = u"Laser Driver"});
  struct Case {
    const char16_t* printer;
    DWORD separator, spoolPath;
    const std::string& bytes;
  } cases[] = {
      {u"Net Laser", 1, 3, kSeparatorNup},
      {u"File Laser", 1, 3, kPlainNup},
      {u"Net Laser", 0, 3, kPlainNup},
      {u"Net Laser", 1, 2, kPlainNup},
  };
  for (const auto& c : cases) {
    Reset();
    ASSERT_TRUE(device.OpenPrinter(c.printer));
    dm.pagesPerSheet = 3, dm.separatorPage = c.separator, dm.spoolPath = c.spoolPath;
    WriteNupDefinition(obj(), &dm);
    EXPECT_BYTES(c.bytes, device.usage);
  }
  // Defined, then called as the core driver calls it (six placement values), on a separator
  // sheet and on an ordinary one.
  for (const char* sepnup : {"10", "12"}) {
    const std::string prolog = std::string(kNupProlog) + " /sepnup " + sepnup + " def";
    EXPECT_TRUE(RunsCleanly(prolog, kSeparatorNup + "2 0 0 2 5 5 definenup pgx_nup 0 ne {not-reset} if"));
  }
  EXPECT_TRUE(RunsCleanly(kNupProlog, kPlainNup + "2 0 0 2 5 5 definenup"));
}

}  // namespace
