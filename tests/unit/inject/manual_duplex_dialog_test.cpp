// The manual-duplex dialog: when the dialog component is asked, with which record, and whether
// it stays loaded. The component is the fixture QVCEV130.DLL, which writes what it was given to
// C:\qvcev_record.bin and answers QVCEV_ANSWER.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/job_info.h"
#include "config/block.h"
#include "inject/manual_duplex_dialog.h"
#include "platform/kernel/environment.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/module.h"
#include "storage_fixture.h"

namespace {

using qv::testing::StorageTest;

constexpr std::u16string_view kRecordFile = u"C:\\qvcev_record.bin";

class DialogTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    Fresh();
  }
  void TearDown() override {
    ReleaseComponent();
    StorageTest::TearDown();
  }
  // A job printed here with manual duplex and all six offsets, whose request wants the dialog.
  void Fresh() {
    NewJob({.datatype = u"NT EMF 1.008"});
    pdev_->sOrientation = 0;
    pdev_->bManualDuplexFirstPass = 1;
    pdev_->bManualDuplexEvenFirst = 1;
    pdev_->bManualDuplexDialogModal = 0;
    dm_->manualDuplex = 1;
    for (int i = 0; i < 24; ++i) dm_->manualDuplexOffsets[i] = 200 + i;
    std::memset(input_, 0, sizeof input_);
    Put(28, 1);    // manual duplex requested
    Put16(32, 2);  // landscape
    Put(44, 1);    // dialog wanted
  }
  void NewJob(qv::machine::Job job) {
    job.printer = qv::testing::kStoragePrinter;
    job_ = machine_->AddJob(job);
    pdev_->dwJobId = job_;
  }
  // A dialog left open keeps its component loaded; the tests release it themselves.
  void ReleaseComponent() {
    while (HMODULE loaded = GetModuleHandleW(Driver(u"QVCEV130.DLL").c_str())) FreeLibrary(loaded);
  }
  void Put(std::size_t offset, DWORD value) { std::memcpy(input_ + offset, &value, 4); }
  void Put16(std::size_t offset, SHORT value) { std::memcpy(input_ + offset, &value, 2); }
  DWORD Input(std::size_t offset) const {
    DWORD v = 0;
    std::memcpy(&v, input_ + offset, 4);
    return v;
  }
  int Request() {
    machine_->RemoveFile(kRecordFile);
    return qv::inject::RequestManualDuplexDialog(pdev_.get(), dm_.get(), Printer(), input_);
  }
  // What the component was given, or nothing when it was not called.
  std::optional<std::vector<BYTE>> Shown() { return machine_->ReadFile(kRecordFile); }
  bool ComponentLoaded() { return GetModuleHandleW(Driver(u"QVCEV130.DLL").c_str()) != nullptr; }
  void SetJobParameters(std::u16string_view parameters) {
    JOB_INFO_2W* job = nullptr;
    ASSERT_TRUE(qv::config::GetJobInfo2(Printer(), job_, &job, nullptr));
    std::u16string text(parameters);
    job->pParameters = text.data();
    ASSERT_TRUE(qv::config::SetJobInfo2(Printer(), job_, job));
    qv::config::FreeBlock(job);
  }
  std::u16string JobParameters() {
    JOB_INFO_2W* job = nullptr;
    if (!qv::config::GetJobInfo2(Printer(), job_, &job, nullptr)) return u"?";
    std::u16string text = job->pParameters ? job->pParameters : u"";
    qv::config::FreeBlock(job);
    return text;
  }

  DWORD job_ = 0;
  BYTE input_[qv::inject::kDuplexRequestBytes] = {};
};

std::u16string Variable(const WCHAR* name) {
  WCHAR value[64] = {};
  GetEnvironmentVariableW(name, value, 64);
  return value;
}

DWORD U32(const std::vector<BYTE>& bytes, std::size_t offset) {
  DWORD v = 0;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}
std::u16string Path(const std::vector<BYTE>& bytes, std::size_t offset) {
  return std::u16string(reinterpret_cast<const char16_t*>(bytes.data() + offset));
}

TEST_F(DialogTest, ComponentGetsTheCompletedRecordAndIsReleasedAfterwards) {
  EXPECT_EQ(Request(), 1);
  const auto shown = Shown();
  ASSERT_TRUE(shown.has_value());
  ASSERT_EQ(shown->size(), qv::inject::kDialogRecordBytes + 8);
  const std::vector<BYTE>& r = *shown;
  EXPECT_EQ(Path(r, 0), Driver(u"QVCST130.DLL"));
  EXPECT_EQ(Path(r, 1024), Driver(u"QVCUR130.DLL"));
  WCHAR temp[260];
  GetTempPathW(260, temp);
  EXPECT_EQ(Path(r, 512), std::u16string(temp) + u"QVCEN130.CHM::/qvhelp.txt");
  const DWORD offsets[6] = {200, 201, 208, 209, 216, 217};  // face down, not turned
  for (int i = 0; i < 6; ++i) EXPECT_EQ(U32(r, 1536 + 4 * i), offsets[i]) << i;
  EXPECT_EQ(U32(r, 1560), 1u);
  EXPECT_EQ(U32(r, 1564), 0u);
  EXPECT_EQ(U32(r, 1568), 1u);
  EXPECT_EQ(U32(r, 1572), 0u);
  HANDLE printer = nullptr;
  std::memcpy(&printer, r.data() + 1576, sizeof printer);
  EXPECT_EQ(printer, Printer());
  EXPECT_EQ(U32(r, 1584), 0u);
  EXPECT_EQ(U32(r, 1588), 0u);
  EXPECT_EQ(U32(r, 1592), 1u);  // the second argument
  EXPECT_EQ(U32(r, 1596), 1u);  // the third is the component's own module handle

  EXPECT_EQ(Input(44), 0u);
  EXPECT_EQ(pdev_->sOrientation, 2);
  EXPECT_EQ(pdev_->bManualDuplexFirstPass, 1);
  EXPECT_FALSE(ComponentLoaded());
}

TEST_F(DialogTest, ComponentAnsweringOneStaysLoaded) {
  SetEnvironmentVariableW(u"QVCEV_ANSWER", u"1");
  Request();
  ASSERT_TRUE(Shown().has_value());
  EXPECT_TRUE(ComponentLoaded());
  SetEnvironmentVariableW(u"QVCEV_ANSWER", u"2");
  ReleaseComponent();
  Put(44, 1);
  Request();
  ASSERT_TRUE(Shown().has_value());
  EXPECT_FALSE(ComponentLoaded());
}

struct NoDialogCase {
  const char* name;
  std::function<void()> setup;
  DWORD wantedAfter;
};

TEST_F(DialogTest, NoDialogFromHere) {
  const NoDialogCase cases[] = {
      {"not wanted", [this] { Put(44, 0); }, 0},
      {"no manual duplex", [this] { Put(28, 0); }, 1},
      {"raw job", [this] { NewJob({.datatype = u"RAW"}); }, 1},
      {"text job", [this] { NewJob({.datatype = u"text"}); }, 1},
      {"another computer", [this] { NewJob({.machineName = u"\\\\OTHERPC", .datatype = u"NT EMF 1.008"}); }, 0},
      {"ICA session", [] { SetEnvironmentVariableW(u"SESSIONNAME", u"ICA-tcp#1"); }, 0},
      {"modal, first pass", [this] { pdev_->bManualDuplexDialogModal = 1; }, 1},
  };
  for (const NoDialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.setup();
    EXPECT_EQ(Request(), 1);
    EXPECT_FALSE(Shown().has_value());
    EXPECT_EQ(Input(44), c.wantedAfter);
    EXPECT_EQ(pdev_->sOrientation, 2);  // kept whatever else happens
    EXPECT_FALSE(ComponentLoaded());
    SetEnvironmentVariableW(u"SESSIONNAME", u"Console");
  }
}

TEST_F(DialogTest, MachineNameIsComparedWithoutRegardToCaseOrBackslashes) {
  machine_->SetComputerName(u"qvhost");
  Request();
  EXPECT_TRUE(Shown().has_value());
  NewJob({.machineName = u"QVHOST", .datatype = u"NT EMF 1.008"});
  Put(44, 1);
  Request();
  EXPECT_TRUE(Shown().has_value());
}

TEST_F(DialogTest, RemoteSessionMarkIsTakenOffAndNoDialogShown) {
  struct Case {
    std::u16string_view before, after;
  };
  for (const Case& c : {Case{u"/d= MDDisplayed", u""}, Case{u"/d= MDDisplayed /p=1234", u" /p=1234"},
                        Case{u"/x=1 /d= MDDisplayed/y", u"/y"}}) {
    SetJobParameters(c.before);
    Put(44, 1);
    Request();
    EXPECT_FALSE(Shown().has_value());
    EXPECT_EQ(Input(44), 0u);
    EXPECT_EQ(JobParameters(), c.after);
  }
  SetJobParameters(u"/p=1234");
  Put(44, 1);
  Request();
  EXPECT_TRUE(Shown().has_value());
  EXPECT_EQ(JobParameters(), u"/p=1234");
}

TEST_F(DialogTest, ModalDialogIsShownOnTheBackSidePass) {
  pdev_->bManualDuplexDialogModal = 1;
  Request();
  EXPECT_FALSE(Shown().has_value());
  EXPECT_EQ(Input(44), 1u);
  EXPECT_EQ(pdev_->bManualDuplexFirstPass, 1);
  Put(40, 1);
  Request();
  const auto shown = Shown();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(U32(*shown, 1564), 1u);
  EXPECT_EQ(Input(44), 0u);
  EXPECT_EQ(pdev_->bManualDuplexFirstPass, 0);
}

TEST_F(DialogTest, UserRotationPicksTheTurnedPairs) {
  pdev_->bManualDuplexUserRotate = 1;
  Put16(32, 1);  // portrait, one page per sheet: the back side is turned
  Request();
  const auto shown = Shown();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(U32(*shown, 1536), 202u);
  EXPECT_EQ(U32(*shown, 1540), 203u);
  EXPECT_EQ(U32(*shown, 1556), 219u);
}

TEST_F(DialogTest, AnyZeroOffsetLoadsAndReleasesTheComponentWithoutACall) {
  for (const int zero : {0, 1, 9, 17}) {  // the first value of a group, or its second
    SCOPED_TRACE(zero);
    for (int i = 0; i < 24; ++i) dm_->manualDuplexOffsets[i] = 200 + i;
    dm_->manualDuplexOffsets[zero] = 0;
    SetEnvironmentVariableW(u"QVCEV_LOADS", u"");
    Put(44, 1);
    Request();
    // Loaded: its start-up code ran (a module that stays mapped after release runs it once).
    if (zero == 0) {
      EXPECT_EQ(Variable(u"QVCEV_LOADS"), u"1");
    }
    EXPECT_FALSE(Shown().has_value());
    EXPECT_EQ(Input(44), 0u);
    EXPECT_FALSE(ComponentLoaded());
  }
  // Without the component file there is nothing to load: no dialog, no failure.
  machine_->RemoveFile(Driver(u"QVCEV130.DLL"));
  for (int i = 0; i < 24; ++i) dm_->manualDuplexOffsets[i] = 200 + i;
  Put(44, 1);
  EXPECT_EQ(Request(), 1);
  EXPECT_FALSE(Shown().has_value());
}

TEST_F(DialogTest, HelpReferenceNamesTheHelpComponentInTheUsersLanguage) {
  std::u16string path;
  WCHAR temp[260];
  GetTempPathW(260, temp);
  machine_->SetUiLanguage(0x0407);
  ASSERT_EQ(qv::inject::GetHelpReference(Printer(), &path), 1);
  EXPECT_EQ(path, std::u16string(temp) + u"QVCDE130.CHM::/qvhelp.txt");

  // A help component that is not one of the driver's files gives no reference.
  machine_->WriteTextFile(Driver(u"qvdriver.ini"), "[ComponentFiles]\nComponent_R_D=QVHLP42.DLL\n");
  EXPECT_EQ(qv::inject::GetHelpReference(Printer(), &path), 0);
  EXPECT_TRUE(path.empty());

  // Nor does a temporary folder so long that the reference would not fit.
  machine_->WriteTextFile(Driver(u"qvdriver.ini"), "[ComponentFiles]\nComponent_R_D=qvcst130.dll\n");
  ASSERT_EQ(qv::inject::GetHelpReference(Printer(), &path), 1);
  EXPECT_EQ(path, std::u16string(temp) + u"QVCDE130.CHM::/qvhelp.txt");  // upper-cased by the file check
  SetEnvironmentVariableW(u"TEMP", (u"C:\\" + std::u16string(240, u't')).c_str());
  EXPECT_EQ(qv::inject::GetHelpReference(Printer(), &path), 0);
}

}  // namespace
