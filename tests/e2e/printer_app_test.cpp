// The printer application as driverless clients meet it: ipptool's conformance tests and our
// own, jobs whose IPP attributes reach the job stream (checked by the strict PJL checker and
// rendered by Ghostscript), bad input that ends a job with its reason, a restart, and many
// submitters at once. Each test has its own server on a loopback port and its own state.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "app_server.h"
#include "platform/machine/machine.h"
#include "rendered_job.h"
#include "support/pjl_checker.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kSource = QV_SOURCE_DIR;
const fs::path kOutput = fs::path(QV_E2E_OUTPUT_DIR) / "printer_app";
constexpr const char* kIpptool = "/usr/bin/ipptool";
constexpr const char* kIppTests = "/usr/share/cups/ipptool";

fs::path ReportPdf() {
  const fs::path pdf = kOutput / "report.pdf";
  static std::once_flag once;
  std::call_once(once, [&] {
    fs::create_directories(kOutput);
    const ToolResult r = RunTool(kOutput, {"/usr/bin/gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite",
                                           "-sOutputFile=" + pdf.string(), (kSource / "examples/report.ps").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  });
  return pdf;
}

// The first pages of the example document as Ghostscript's JPEG, PNG or PWG raster.
fs::path ExampleAs(const char* device, const char* name, int pages) {
  const fs::path file = kOutput / name;
  fs::create_directories(kOutput);
  const ToolResult r = RunTool(kOutput, {"/usr/bin/gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER",
                                         std::string("-sDEVICE=") + device, "-r60", "-dFirstPage=1",
                                         "-dLastPage=" + std::to_string(pages), "-sOutputFile=" + file.string(),
                                         (kSource / "examples/report.ps").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return file;
}

void ExpectWholeJob(const std::string& job) {
  EXPECT_TRUE(IsStrictPjlJob(job));
  EXPECT_NE(job.find("%%EOF"), std::string::npos) << "the job is cut short";
  EXPECT_EQ(job.size() >= 9 ? job.substr(job.size() - 9) : job, "\x1b%-12345X") << "the job does not end with a UEL";
}

int JobsInMachine(const fs::path& machineFolder) {
  auto machine = qv::machine::Machine::Open(machineFolder);
  auto count = machine->Database().Prepare("SELECT COUNT(*) FROM jobs");
  return count.Step() ? count.Int(0) : -1;
}

class PrinterApp : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    app_ = std::make_unique<AppServer>(kOutput / name);
    std::string error;
    ASSERT_TRUE(app_->Start(error)) << error;
    app_->AddPrinter("office");
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "the app's log:\n" << app_->Log() << "\n";
    app_.reset();
  }
  ToolResult Ipptool(const std::vector<std::string>& more) {
    std::vector<std::string> args = {kIpptool, "-t", "-T", "30"};
    args.insert(args.end(), more.begin(), more.end());
    return RunTool(app_->folder(), args);
  }
  std::unique_ptr<AppServer> app_;
};

TEST_F(PrinterApp, PassesIpptoolsConformanceTests) {
  if (::access(kIpptool, X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (cups-ipp-utils)";
  const std::string uri = app_->PrinterUri("office");
  std::this_thread::sleep_for(1100ms);  // the tests want the printer up for a second at least
  for (const char* test : {"get-printer-attributes.test", "ipp-1.1.test", "ipp-2.0.test"}) {
    SCOPED_TRACE(test);
    const ToolResult r = Ipptool({"-f", ReportPdf().string(), uri, (fs::path(kIppTests) / test).string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  }
}

TEST_F(PrinterApp, PassesOurOwnIppTests) {
  if (::access(kIpptool, X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (cups-ipp-utils)";
  const ToolResult r = Ipptool({"-f", ReportPdf().string(), app_->PrinterUri("office"),
                                (kSource / "tests/fixtures/ipp/qv-printer-app.test").string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// Standard attributes and the plug-in's own ones reach the job stream; the job renders with the
// sheets they ask for.
TEST_F(PrinterApp, JobsCarryTheirAttributesToThePrinter) {
  const fs::path text = kOutput / "letter.txt";
  {
    std::ofstream out(text);
    for (int i = 1; i <= 30; ++i) out << "Line " << i << " of a letter printed from a phone.\n";
  }
  const struct {
    const char* name;
    fs::path document;
    const char* format;
    std::vector<std::string> attributes;
    std::vector<std::string> inJob;
    size_t sides;  // pictures Ghostscript renders (0: any)
    bool red;
  } cases[] = {
      {"pdf_duplex_2up_pin",
       ReportPdf(),
       "application/pdf",
       {"sides=two-sided-long-edge", "number-up=2", "job-password=73915"},
       {"@PJL SET HOLDTYPE=PRIVATE\n", "@PJL SET HOLDKEY=\"73915\"\n", "/Duplex true/Tumble false"},
       2,
       false},
      {"postscript_staple_copies",
       kSource / "examples/report.ps",
       "application/postscript",
       {"finishings=4", "copies=2", "multiple-document-handling=separate-documents-uncollated-copies"},
       {"@PJL SET JOBATTR=\"JobAcct1=tester\"\n"},
       0,
       false},
      {"text_watermark",
       text,
       "text/plain",
       {"qv-watermark-text:text=DRAFT", "qv-watermark-color=red", "qv-job-storage=proof"},
       {"@PJL SET HOLD=PROOF\n"},
       1,
       true},
      {"jpeg_photo", ExampleAs("jpeg", "photo.jpg", 1), "image/jpeg", {"print-scaling=fit"}, {"/DCTDecode"}, 1, false},
      {"png_picture", ExampleAs("png16m", "picture.png", 1), "image/png", {}, {}, 1, false},
      {"pwg_raster", ExampleAs("pwgraster", "pages.pwg", 2), "image/pwg-raster", {"sides=two-sided-long-edge"},
       {"/Duplex true/Tumble false"}, 2, false},
      {"detected_format",
       ReportPdf(),
       "application/octet-stream",
       {"print-color-mode=monochrome"},
       {},
       4,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> attributes = c.attributes;
    attributes.push_back(std::string("job-name=") + c.name);
    const auto submitted = app_->Print("office", c.document, c.format, attributes);
    ASSERT_NE(submitted.job, 0) << submitted.message;
    const AppJobStatus status = app_->Wait("office", submitted.job);
    ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message;
    const auto jobs = app_->Jobs("office");
    ASSERT_FALSE(jobs.empty());
    const std::string& job = jobs.back();
    ExpectWholeJob(job);
    EXPECT_NE(job.find(c.name), std::string::npos) << "the job's name is not in the job";
    for (const auto& text : c.inJob) EXPECT_NE(job.find(text), std::string::npos) << text;
    const RenderedJob rendered = Render(job, kOutput / "rendered" / c.name);
    EXPECT_EQ(rendered.exitCode, 0) << rendered.output;
    if (c.sides > 0) {
      EXPECT_EQ(rendered.sheets.size(), c.sides);
    }
    bool red = false, ink = false;
    for (const auto& sheet : rendered.sheets) {
      red |= sheet.Count(0, 0, 1, 1, IsRed) > 40;
      ink |= sheet.Count(0, 0, 1, 1, IsInk) > 100;
    }
    EXPECT_EQ(red, c.red);
    EXPECT_TRUE(ink) << "nothing printed on the sheets";
  }
  // Nothing of the jobs stays in the machine, and the PIN nowhere in the app's files.
  EXPECT_EQ(JobsInMachine(app_->folder() / "state/machine"), 0);
  for (const auto& entry : fs::recursive_directory_iterator(app_->folder() / "state")) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(ReadAll(entry.path()).find("73915"), std::string::npos) << entry.path();
    }
  }
  EXPECT_EQ(app_->Log().find("73915"), std::string::npos);
}

// A job the app cannot print ends aborted, with its reason, and leaves nothing behind. (Values
// that PAPPL checks itself, such as sides, are refused by Validate-Job: our own IPP tests.)
TEST_F(PrinterApp, BadInputEndsTheJobWithItsReason) {
  const fs::path broken = kOutput / "broken.pdf";
  fs::create_directories(kOutput);
  std::ofstream(broken) << "%PDF-1.4\nthis is not a PDF at all\n";
  const struct {
    const char* name;
    fs::path document;
    const char* format;
    std::vector<std::string> attributes;
    const char* reason;  // in the job's message
  } cases[] = {
      {"short_pin", ReportPdf(), "application/pdf", {"job-password=12"}, "job-password"},
      {"letters_pin", ReportPdf(), "application/pdf", {"job-password=12ab"}, "job-password"},
      {"zero_led_long_pin", ReportPdf(), "application/pdf", {"job-password=01234"}, "job-password"},
      {"bad_vendor_value", ReportPdf(), "application/pdf", {"qv-watermark-color=pink"}, "qv-watermark-color"},
      {"bad_number_up", ReportPdf(), "application/pdf", {"number-up=3"}, "number-up"},
      {"broken_pdf", broken, "application/pdf", {}, "PDF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = app_->Jobs("office").size();
    const auto submitted = app_->Print("office", c.document, c.format, c.attributes);
    ASSERT_NE(submitted.job, 0) << submitted.message;
    const AppJobStatus status = app_->Wait("office", submitted.job);
    EXPECT_EQ(status.state, IPP_JSTATE_ABORTED);
    EXPECT_NE(status.message.find(c.reason), std::string::npos) << status.message;
    // The device takes a job as it is made: one that fails part way (a PDF that Ghostscript
    // gives up on) may have reached it in part, never with its end (the trailer and the
    // closing UEL), so the printer discards it.
    const auto jobs = app_->Jobs("office");
    for (size_t n = before; n < jobs.size(); ++n) {
      EXPECT_EQ(jobs[n].find("%%Trailer"), std::string::npos) << "an aborted job reached the printer whole";
      EXPECT_FALSE(jobs[n].ends_with("\x1b%-12345X")) << "an aborted job reached the printer whole";
    }
  }
  EXPECT_EQ(JobsInMachine(app_->folder() / "state/machine"), 0);
}

TEST_F(PrinterApp, RestartKeepsPrintersAndTheirDefaults) {
  const ToolResult modified = app_->Command({"modify", "-d", "office", "-o", "qv-watermark-text=KEPT"});
  ASSERT_EQ(modified.exitCode, 0) << modified.out << modified.err;
  app_->Stop();
  std::string error;
  ASSERT_TRUE(app_->Start(error)) << error;
  const ToolResult printers = app_->Command({"printers"});
  EXPECT_NE(printers.out.find("office"), std::string::npos) << printers.out;
  // The printer read back from the state describes itself as before (no attribute twice).
  if (::access(kIpptool, X_OK) == 0) {
    const ToolResult attributes =
        Ipptool({app_->PrinterUri("office"), (fs::path(kIppTests) / "get-printer-attributes.test").string()});
    EXPECT_EQ(attributes.exitCode, 0) << attributes.out;
  }
  const auto submitted = app_->Print("office", ReportPdf(), "application/pdf", {"job-name=after-restart"});
  ASSERT_NE(submitted.job, 0) << submitted.message;
  ASSERT_EQ(app_->Wait("office", submitted.job).state, IPP_JSTATE_COMPLETED);
  const auto jobs = app_->Jobs("office");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].find("KEPT"), std::string::npos) << "the printer's default watermark did not reach the job";
}

// A printer on a loopback port that takes connections but reads nothing until told to: a job
// sent to it stays in the middle of being sent.
class StalledPrinter {
 public:
  StalledPrinter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0;) clients_.push_back(client);
    });
  }
  ~StalledPrinter() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (const int client : clients_) ::close(client);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1, port_ = 0;
  std::thread thread_;
  std::vector<int> clients_;
};

// A job that was being sent when the server was killed is never reported as printed: after the
// restart it ends aborted, with the reason.
TEST_F(PrinterApp, AJobCutByAKilledServerEndsAbortedAfterTheRestart) {
  StalledPrinter printer;
  const ToolResult added = app_->Command(
      {"add", "-d", "stalled", "-m", "qvc4550", "-v", "socket://127.0.0.1:" + std::to_string(printer.port())});
  ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
  const fs::path large = kOutput / "large.ps";
  WriteLargeDocument(large, 100, 100000);
  const auto submitted = app_->Print("stalled", large, "application/postscript", {"job-name=cut"});
  ASSERT_NE(submitted.job, 0) << submitted.message;
  ASSERT_TRUE(WaitFor([&] { return app_->Query("stalled", submitted.job).state == IPP_JSTATE_PROCESSING; }, 60s));
  std::this_thread::sleep_for(2s);  // the plug-in has made the job and the device is taking it
  app_->Kill();
  std::string error;
  ASSERT_TRUE(app_->Start(error)) << error;
  const AppJobStatus status = app_->Wait("stalled", submitted.job);
  EXPECT_EQ(status.state, IPP_JSTATE_ABORTED) << status.message;
  EXPECT_NE(status.message.find("stopped"), std::string::npos) << status.message;
}

TEST_F(PrinterApp, TwentyJobsFromFourSubmittersAllArriveWhole) {
  const fs::path pdf = ReportPdf();
  std::vector<std::thread> submitters;
  std::mutex mutex;
  std::vector<std::pair<std::string, int>> submitted;
  for (int s = 0; s < 4; ++s) {
    submitters.emplace_back([&, s] {
      for (int j = 0; j < 5; ++j) {
        const std::string user = "user" + std::to_string(s);
        const auto job = app_->Print("office", pdf, "application/pdf",
                                     {"job-name=job-" + std::to_string(s) + "-" + std::to_string(j)}, user);
        std::lock_guard lock(mutex);
        submitted.emplace_back(user, job.job);
      }
    });
  }
  for (auto& t : submitters) t.join();
  for (const auto& [user, id] : submitted) {
    ASSERT_NE(id, 0);
    EXPECT_EQ(app_->Wait("office", id, user, 300s).state, IPP_JSTATE_COMPLETED) << user << " job " << id;
  }
  const auto jobs = app_->Jobs("office");
  ASSERT_EQ(jobs.size(), 20u);
  int perUser[4] = {};
  for (const auto& job : jobs) {
    ExpectWholeJob(job);
    for (int s = 0; s < 4; ++s) {
      if (job.find("@PJL SET JOBATTR=\"JobAcct1=user" + std::to_string(s) + "\"\n") != std::string::npos) ++perUser[s];
    }
  }
  for (int s = 0; s < 4; ++s) EXPECT_EQ(perUser[s], 5) << "user" << s;
}

// The printing-defaults page in a real browser (Debian's chromium, driven by playwright-core):
// an administrator logs in (PAM, here pam_wrapper's matrix module with a user of the test's
// own), sees the plug-in's settings with their labels, and a change saved there reaches the
// next job.
TEST(PrinterAppWeb, TheDefaultsPageShowsThePluginsSettingsAndItsChangesReachTheNextJob) {
#ifdef QV_ADDRESS_SANITIZER
  GTEST_SKIP() << "the PAM test library goes before the sanitizer's runtime, which then cannot serve the server";
#endif
  const fs::path pamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
  const fs::path pamMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
  const fs::path web = kSource / "tests/e2e/web";
  if (!fs::exists("/usr/bin/chromium") || !fs::exists(pamWrapper) || !fs::exists(pamMatrix) ||
      !fs::exists(web / "node_modules/playwright-core")) {
    GTEST_SKIP() << "chromium, libpam-wrapper or playwright-core is not installed (scripts/deps.sh installs them)";
  }
  AppServer app(kOutput / "web");
  const fs::path pam = app.folder() / "pam.d";
  fs::create_directories(pam);
  std::ofstream(app.folder() / "passdb") << "admin:Print-Admin-7:qv-printer-app-test\n";
  std::ofstream(pam / "qv-printer-app-test")
      << "auth required " << pamMatrix.string() << " passdb=" << (app.folder() / "passdb").string() << "\n"
      << "account required " << pamMatrix.string() << " passdb=" << (app.folder() / "passdb").string() << "\n";
  app.SetServerOption("auth-service=qv-printer-app-test");
  app.SetEnvironment("LD_PRELOAD", pamWrapper.string());
  app.SetEnvironment("PAM_WRAPPER", "1");
  app.SetEnvironment("PAM_WRAPPER_SERVICE_DIR", pam.string());
  std::string error;
  ASSERT_TRUE(app.Start(error)) << error;
  app.AddPrinter("office");
  const std::string page = "http://localhost:" + std::to_string(app.port()) + "/office/printing";

  // Without the login the page is not shown, and a wrong password does not open it either.
  const ToolResult refused = RunTool(app.folder(), {"/usr/bin/node", (web / "defaults_page.mjs").string(), page,
                                                    "admin", "wrong", "X", "red"});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("401"), std::string::npos) << refused.out << refused.err;

  const ToolResult browsed = RunTool(app.folder(), {"/usr/bin/node", (web / "defaults_page.mjs").string(), page,
                                                    "admin", "Print-Admin-7", "FROM THE WEB", "red"});
  ASSERT_EQ(browsed.exitCode, 0) << browsed.out << browsed.err << app.Log();
  for (const char* label : {"label: Watermark text:", "label: Watermark colour:", "label: Job storage:",
                            "label: Booklet:", "label: Separator page:", "option: Private job (PIN)"}) {
    EXPECT_NE(browsed.out.find(label), std::string::npos) << label << "\n" << browsed.out;
  }
  const auto submitted = app.Print("office", ReportPdf(), "application/pdf", {"job-name=after-the-web-page"});
  ASSERT_NE(submitted.job, 0) << submitted.message;
  ASSERT_EQ(app.Wait("office", submitted.job).state, IPP_JSTATE_COMPLETED);
  const auto jobs = app.Jobs("office");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].find("FROM THE WEB"), std::string::npos) << "the page's watermark did not reach the job";
  const RenderedJob rendered = Render(jobs[0], kOutput / "rendered" / "web");
  ASSERT_FALSE(rendered.sheets.empty());
  EXPECT_GT(rendered.sheets[0].Count(0.2, 0.3, 0.8, 0.7, IsRed), 40) << "no red watermark";
}

}  // namespace
}  // namespace qv::testing
