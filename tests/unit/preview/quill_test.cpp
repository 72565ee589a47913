#include "preview/quill.h"

#include <gtest/gtest.h>

#include "platform/com/com.h"
#include "platform/kernel/environment.h"
#include "platform/text/utf.h"
#include "preview/usage_report.h"
#include "preview_fixture.h"
#include "support/temp_machine.h"

namespace {

class QuillTest : public qv::testing::MachineTest {
 protected:
  void TearDown() override { qv::com::RevokeClassFactory(CLSID_QVUsageReport); }
  // The recording component, installed in the machine and registered by its path.
  void RegisterRecorder() {
    qv::preview::testing::InstallFixture(*machine_, QV_USAGE_RECORDER_FIXTURE, u"C:\\Program Files\\QV\\recorder.dll");
    ASSERT_EQ(qv::com::RegisterInprocServer(CLSID_QVUsageReport, u"C:\\Program Files\\QV\\recorder.dll"), S_OK);
  }
  std::string Calls() { return qv::text::ToUtf8(qv::kernel::EnvironmentVariable(u"QV_USAGE_CALLS").value_or(u"")); }
  // COM is back as it was on this thread: a new initialisation is the first again.
  static bool ThreadHasNoApartment() {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(hr)) CoUninitialize();
    return hr == S_OK;
  }
};

TEST_F(QuillTest, ReportsTheEntriesInTheHooksOrder) {
  RegisterRecorder();
  {
    CQuill quill;
    ASSERT_TRUE(quill.Connect());
    EXPECT_TRUE(quill.ComInitialized());
    quill.SetApplicationName(u"WINWORD.EXE");
    quill.SetModel(u"QV C4550");
    quill.SetSerialNumber(u"QX12#34");
    quill.SetCount(9);
    EXPECT_TRUE(quill.Report());
  }
  EXPECT_EQ(Calls(),
            "create\n"
            "SetDeviceEntry 0 QX12#34#QV C4550\n"
            "SetApplicationEntry 2 WINWORD.EXE\n"
            "SetCountEntry 1 9\n"
            "Prepare\n"
            "Send\n"
            "destroy\n");
  EXPECT_TRUE(ThreadHasNoApartment());
}

TEST_F(QuillTest, EmptyTextsAreReportedAsTheirPlaceholders) {
  RegisterRecorder();
  CQuill quill;
  ASSERT_TRUE(quill.Connect());
  quill.SetApplicationName(u"");
  quill.SetModel(nullptr);
  quill.SetSerialNumber(u"");
  quill.SetCount(0);
  quill.Report();
  EXPECT_EQ(Calls(),
            "create\n"
            "SetDeviceEntry 0 9999999999#UnknownModel\n"
            "SetApplicationEntry 2 UnknownAppName\n"
            "SetCountEntry 1 0\n"
            "Prepare\n"
            "Send\n");
}

TEST_F(QuillTest, WithoutTheComponentNothingIsReportedAndTheJobGoesOn) {
  {
    CQuill quill;
    EXPECT_FALSE(quill.Connect());
    quill.SetCount(3);
    EXPECT_TRUE(quill.Report());
  }
  EXPECT_EQ(Calls(), "");
  EXPECT_TRUE(ThreadHasNoApartment());
  // The host's own apartment is left as it was.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  {
    CQuill quill;
    EXPECT_FALSE(quill.Connect());
    EXPECT_FALSE(quill.ComInitialized());  // RPC_E_CHANGED_MODE
  }
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  EXPECT_TRUE(ThreadHasNoApartment());
}

TEST_F(QuillTest, AModuleWithoutTheClassIsNotRegistered) {
  EXPECT_EQ(qv::com::RegisterInprocServer(CLSID_QVUsageReport), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(qv::com::RegisterInprocServer(CLSID_QVUsageReport, u"C:\\Program Files\\QV\\none.dll"),
            HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
}

}  // namespace
