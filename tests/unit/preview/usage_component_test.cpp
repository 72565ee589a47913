// The default usage-report component (QVUsage.dll), installed and registered as a host does.
#include <gtest/gtest.h>

#include "platform/com/com.h"
#include "platform/machine/machine.h"
#include "preview/quill.h"
#include "preview/usage_report.h"
#include "preview_fixture.h"
#include "support/temp_machine.h"

namespace {

using qv::machine::Hive;

class UsageComponentTest : public qv::testing::MachineTest {
 protected:
  void SetUp() override {
    qv::preview::testing::InstallFixture(*machine_, QV_USAGE_COMPONENT,
                                         u"C:\\Program Files\\Quenvalle\\Usage\\QVUsage.dll");
    machine_->SetRegistryString(Hive::ClassesRoot, u"CLSID\\{877A5D52-5F6F-4175-907D-A6AC4E8F1171}\\InprocServer32",
                                u"", u"C:\\Program Files\\Quenvalle\\Usage\\QVUsage.dll");
    // Registered from the machine's own registration, as a host does at start.
    ASSERT_EQ(qv::com::RegisterInprocServer(CLSID_QVUsageReport), S_OK);
    machine_->SetFixedTime("2026-03-04 05:06:07.000");
  }
  void TearDown() override { qv::com::RevokeClassFactory(CLSID_QVUsageReport); }
  static void Report(const WCHAR* serial, const WCHAR* model, const WCHAR* application, DWORD count) {
    CQuill quill;
    ASSERT_TRUE(quill.Connect());
    quill.SetApplicationName(application);
    quill.SetModel(model);
    quill.SetSerialNumber(serial);
    quill.SetCount(count);
    quill.Report();
  }
  std::string Log() {
    auto bytes = machine_->ReadFile(u"C:\\ProgramData\\Quenvalle\\Usage\\usage.log");
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<no log>");
  }
};

TEST_F(UsageComponentTest, AppendsOneLinePerReportToTheProgramDataLog) {
  Report(u"QX1234", u"QV C4550", u"WINWORD.EXE", 9);
  Report(u"", u"", u"", 1);
  EXPECT_EQ(Log(),
            "2026-03-04 05:06:07\tQX1234\tQV C4550\tWINWORD.EXE\t9\r\n"
            "2026-03-04 05:06:07\t9999999999\tUnknownModel\tUnknownAppName\t1\r\n");
}

TEST_F(UsageComponentTest, TextsThatCouldBreakTheLineStayOnIt) {
  Report(u"QX1", u"QV\tC4550", u"evil\r\n2026-01-01 00:00:00\tX\tY\tZ\t999\u2028.exe", 2);
  EXPECT_EQ(Log(), "2026-03-04 05:06:07\tQX1\tQV C4550\tevil  2026-01-01 00:00:00 X Y Z 999 .exe\t2\r\n");
}

}  // namespace
