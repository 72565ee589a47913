#include "preview/print_preview_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "platform/kernel/environment.h"
#include "preview/preview_command_line.h"
#include "preview_fixture.h"
#include "support/logger.h"
#include "support/tarvel_exception.h"
#include "support/temp_machine.h"

namespace {

using qv::machine::Hive;
using qv::preview::testing::AwaitFile;
using qv::preview::testing::InstallFixture;

constexpr std::u16string_view kKey = u"SOFTWARE\\Quenvalle\\QV Folio Works";
constexpr std::u16string_view kInstallDir = u"C:\\Program Files\\Quenvalle\\QV Folio Works";
constexpr const char* kFileText = "..\\..\\core\\libs\\Larkspur\\PrintPreviewApp";

class PrintPreviewAppTest : public qv::testing::MachineTest {
 protected:
  void SetUp() override {
    // The process-wide logger is made first, with logging off, so that it never holds the file
    // the test's own logger writes.
    GetLogger(11);
    machine_->WriteTextFile(u"C:\\Logs\\keep.txt", "");
    SetEnvironmentVariableW(u"KTX_LOG_LEVEL", u"2");
    SetEnvironmentVariableW(u"LogFilePath", u"C:\\Logs\\preview.log");
    logger_ = Logger::Create(11);
  }
  // The application installed where the registry says it is (a folder with blanks).
  void InstallApplication() {
    InstallFixture(*machine_, QV_PREVIEW_APP_FIXTURE, std::u16string(kInstallDir) + u"\\QVPreview.exe", true);
    machine_->SetRegistryString(Hive::LocalMachine, kKey, u"InstallDir", kInstallDir);
    machine_->SetRegistryString(Hive::LocalMachine, kKey, u"ExeName", u"QVPreview.exe");
  }
  std::filesystem::path Seen(const char* name) {
    return machine_.Root() / "drive_c" / "Program Files" / "Quenvalle" / "QV Folio Works" / name;
  }
  std::string LogText() {
    auto bytes = machine_->ReadFile(u"C:\\Logs\\preview.log");
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
  // Starts a session that must fail; answers the exception's text.
  std::string FailedStart(PrintPreviewApp& app) {
    try {
      app.StartSession(u"-docname \"x\"");
    } catch (const Larkspur::IPCException& e) {
      return e.what();
    }
    ADD_FAILURE() << "StartSession did not raise";
    return {};
  }

  std::unique_ptr<Logger> logger_;
};

std::vector<std::string> SplitAtZeros(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    out.push_back(bytes.substr(start, end - start));
  return out;
}

TEST_F(PrintPreviewAppTest, StartsTheApplicationWithItsArgumentsAndEndsItsInputAtTheEnd) {
  InstallApplication();
  DEVMODEW dm{};
  std::u16string_view(u"Letter").copy(dm.dmFormName, 6);
  dm.dmPaperWidth = 2159;
  dm.dmPaperLength = 2794;
  dm.dmOrientation = 2;
  dm.dmCopies = 1;
  dm.dmCollate = 0;
  const std::u16string arguments =
      qv::preview::PreviewArguments(u"QV \"C4550\"", dm, u"WINWORD.EXE", u"a\\\" -evil \\\"$(id)\n\\");

  PrintPreviewApp app(logger_.get());
  app.StartSession(arguments.c_str());
  EXPECT_EQ(app.active, 1u);
  auto args = AwaitFile(Seen("args.bin"));
  ASSERT_TRUE(args);
  EXPECT_EQ(SplitAtZeros(*args),
            (std::vector<std::string>{"-printername", "QV \"C4550\"", "-papersize", "Letter", "-width", "2159", "-length",
                                      "2794", "-orientation", "2", "-copies", "1", "-collation", "0", "-appname",
                                      "WINWORD.EXE", "-docname", "a\\\" -evil \\\"$(id)\n\\"}));
  // The child has its Ghostscript settings; the printing process keeps its own environment.
  EXPECT_EQ(AwaitFile(Seen("env.txt")), "GS_LIB=XXXX\nGS_DLL=YYYY\n");
  EXPECT_FALSE(qv::kernel::EnvironmentVariable(u"GS_LIB"));
  EXPECT_FALSE(qv::kernel::EnvironmentVariable(u"GS_DLL"));

  // Its input stays open while the job runs and ends, empty, with the session.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(Seen("eof.txt")));
  app.EndSession();
  EXPECT_EQ(AwaitFile(Seen("eof.txt")), "0");
  EXPECT_EQ(app.writePipe, nullptr);
  EXPECT_EQ(app.readPipe, nullptr);
  EXPECT_EQ(LogText().find("Exception"), std::string::npos) << LogText();
}

TEST_F(PrintPreviewAppTest, AMissingInstallFolderIsALoggedFailureAndTheSessionEndsQuietly) {
  PrintPreviewApp app(logger_.get());
  app.active = 1;  // the caller's mark, cleared by the failure
  EXPECT_EQ(FailedStart(app), std::string("CreateProcess failed (IPCException - line 188 of ") + kFileText + ")");
  EXPECT_EQ(app.active, 0u);
  EXPECT_EQ(app.readPipe, nullptr);
  EXPECT_EQ(app.writePipe, nullptr);
  const std::string log = LogText();
  // The program is "\", which is a folder: access denied.
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"re(\[[0-9.]+ 0x[0-9a-f]+ 11 1\] PrintPreviewApp::StartSession:187 CreateProcess failed with error 5: \r\n)re"
                      R"re(\[[0-9.]+ 0x[0-9a-f]+ 1 2\] PrintPreviewApp::StartSession:188 Throwing Exception - )re"
                      R"re("CreateProcess failed \(IPCException - line 188 of \.\.\\\.\.\\core\\libs\\Larkspur\\PrintPreviewApp\)"\r\n)re")))
      << log;
  // The end of the document still ends the session: there is nothing to end, and nothing raised.
  EXPECT_NO_THROW(app.EndSession());
}

TEST_F(PrintPreviewAppTest, RegistryFaultsAndAMissingProgramAreReportedByLine) {
  struct Case {
    const char* what;
    std::u16string_view installDir;  // empty: value absent
    std::u16string_view exeName;
    std::string message;
  };
  const Case cases[] = {
      {"no InstallDir", u"", u"QVPreview.exe", "Cannot read the InstallDir key from registry (IPCException - line 117 of "},
      {"no ExeName", kInstallDir, u"", "Cannot read the ExeName key from registry (IPCException - line 133 of "},
      {"no program", kInstallDir, u"Gone.exe", "CreateProcess failed (IPCException - line 188 of "},
  };
  for (const Case& c : cases) {
    if (machine_->RegistryKeyExists(Hive::LocalMachine, kKey)) machine_->DeleteRegistryKey(Hive::LocalMachine, kKey);
    machine_->CreateRegistryKey(Hive::LocalMachine, kKey);
    if (!c.installDir.empty()) machine_->SetRegistryString(Hive::LocalMachine, kKey, u"InstallDir", c.installDir);
    if (!c.exeName.empty()) machine_->SetRegistryString(Hive::LocalMachine, kKey, u"ExeName", c.exeName);
    PrintPreviewApp app(logger_.get());
    EXPECT_EQ(FailedStart(app), c.message + kFileText + ")") << c.what;
    EXPECT_EQ(app.writePipe, nullptr) << c.what;
  }
  EXPECT_NE(LogText().find("CreateProcess failed with error 3: "), std::string::npos) << LogText();
}

}  // namespace
