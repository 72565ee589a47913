// qv-printer-app: the plug-in as an IPP Everywhere printer application (PAPPL). Clients that
// print driverless (phones, Windows' IPP class driver, macOS, ChromeOS, CUPS's "everywhere"
// queues) print to its printers; each printer is a printer of the app's own machine made from a
// PPD, and every job runs through the plug-in to the printer's device.
//
//   qv-printer-app server [-o state-directory=DIR] [-o server-port=N] [-o listen-hostname=HOST]
//   qv-printer-app add -d NAME -m qvc4550 -v socket://printer.example
//   qv-printer-app submit -d NAME -o sides=two-sided-long-edge file.pdf
//
// and PAPPL's other sub-commands (printers, drivers, devices, jobs, cancel, status, options,
// modify, delete, default, shutdown).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app.h"
#include "job_settings.h"

// The app loads the plug-in module, which frees with its own operators strings that the platform
// library made with the global operator new: under AddressSanitizer that pairing is reported as a
// mismatch although both sides use one heap. Its tests put a PAM test library before it
// (LD_PRELOAD), which the runtime would otherwise refuse.
extern "C" const char* qv_asan_options() { return "alloc_dealloc_mismatch=0:verify_asan_link_order=0"; }

namespace {

namespace fs = std::filesystem;
using qv::app::App;

App gApp;
std::string gStateFile;

const char* Option(int count, cups_option_t* options, const char* name, const char* fallback) {
  const char* value = cupsGetOption(name, count, options);
  return value != nullptr && *value != 0 ? value : fallback;
}

// Where the app keeps its state: the state-directory option, else /var/lib/qv-printer-app for
// root, else the user's state folder.
fs::path StateFolder(int count, cups_option_t* options) {
  if (const char* folder = Option(count, options, "state-directory", nullptr)) return folder;
  if (::getuid() == 0) return "/var/lib/qv-printer-app";
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return fs::path(state) / "qv-printer-app";
  }
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "/tmp") / ".local/state/qv-printer-app";
}

// The build's files for the build's app, the installed ones for the installed app.
bool IsBuildApp() {
  std::error_code error;
  const fs::path self = fs::canonical("/proc/self/exe", error);
  return !self.empty() && self == fs::weakly_canonical(QV_BUILD_APP, error);
}

pappl_loglevel_t LogLevel(const char* name) {
  // PAPPL writes every attribute of a request at its debug level, job-password among them: the
  // app's log never goes below info.
  if (std::strcmp(name, "error") == 0) return PAPPL_LOGLEVEL_ERROR;
  if (std::strcmp(name, "warn") == 0) return PAPPL_LOGLEVEL_WARN;
  if (std::strcmp(name, "fatal") == 0) return PAPPL_LOGLEVEL_FATAL;
  return PAPPL_LOGLEVEL_INFO;
}

// The labels of the vendor attributes (and their values) on the web pages, as PAPPL's
// localization strings.
std::string Labels() {
  std::string strings;
  for (const auto& attribute : qv::app::VendorAttributes()) {
    strings += "\"" + std::string(attribute.name) + "\" = \"" + attribute.label + "\";\n";
    for (const auto& [value, label] : attribute.keywords) {
      strings += "\"" + std::string(attribute.name) + "." + value + "\" = \"" + label + "\";\n";
    }
  }
  strings += "\"number-up\" = \"Pages per sheet\";\n";
  return strings;
}

// A job that was printing when the app was stopped is kept by PAPPL as processing, and PAPPL
// would never look at it again: it goes back to pending, so that it ends through the app's job
// callback, which aborts a job of a past run with the reason. (Its device may have received part
// of it; it never completes.)
void RequeueInterruptedJobs(const std::string& stateFile) {
  std::ifstream in(stateFile, std::ios::binary);
  if (!in) return;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool changed = false;
  for (size_t at = 0; (at = text.find("\nJob ", at)) != std::string::npos; ++at) {
    const size_t end = text.find('\n', at + 1);
    const size_t state = text.find(" state=\"5\"", at);
    if (state != std::string::npos && state < end) {
      text.replace(state, 10, " state=\"3\"");
      changed = true;
    }
  }
  if (!changed) return;
  const std::string temporary = stateFile + ".new";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (out) std::rename(temporary.c_str(), stateFile.c_str());
}

// PAPPL starts a printer's waiting jobs only when another job comes: once the server runs, the
// printers that are not stopped look at theirs.
bool StartWaitingJobs(pappl_system_t* system, void*) {
  papplSystemIteratePrinters(
      system,
      [](pappl_printer_t* printer, void*) {
        if (papplPrinterGetState(printer) != IPP_PSTATE_STOPPED && papplPrinterGetNumberOfActiveJobs(printer) > 0) {
          papplPrinterResume(printer);
        }
      },
      nullptr);
  return false;  // once
}

bool SaveState(pappl_system_t* system, void*) { return papplSystemSaveState(system, gStateFile.c_str()); }

pappl_system_t* MakeSystem(int count, cups_option_t* options, void* data) {
  App& app = *static_cast<App*>(data);
  app.stateFolder = StateFolder(count, options);
  app.machineFolder = app.stateFolder / "machine";
  std::error_code error;
  fs::create_directories(app.stateFolder / "spool", error);
  if (error) {
    std::fprintf(stderr, "qv-printer-app: cannot make the state folder %s: %s\n", app.stateFolder.c_str(),
                 error.message().c_str());
    return nullptr;
  }
  fs::permissions(app.stateFolder, fs::perms::owner_all, error);
  app.authService = Option(count, options, "auth-service", "login");
  const std::string spool = (app.stateFolder / "spool").string();
  const std::string log = Option(count, options, "log-file", (app.stateFolder / "qv-printer-app.log").c_str());
  const int port = std::atoi(Option(count, options, "server-port", "8632"));
  // Loopback only unless the administrator names the address to listen on ("*" for every one);
  // on the loopback alone there is nobody to encrypt for, and clients would be offered ipps://
  // addresses that no certificate names.
  const std::string listen = Option(count, options, "listen-hostname", "localhost");
  const bool loopback = listen == "localhost" || listen.rfind("127.", 0) == 0 || listen == "::1";
  pappl_system_t* system =
      papplSystemCreate(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
                            (loopback ? PAPPL_SOPTIONS_NO_TLS : PAPPL_SOPTIONS_NONE),
                        Option(count, options, "system-name", "QV Printer Application"), port, "_print,_universal",
                        spool.c_str(), log.c_str(), LogLevel(Option(count, options, "log-level", "info")), nullptr,
                        false);
  if (system == nullptr) return nullptr;
  if (!papplSystemAddListeners(system, listen.c_str())) {
    std::fprintf(stderr, "qv-printer-app: cannot listen on port %d\n", port);
    papplSystemDelete(system);
    return nullptr;
  }
  if (const char* group = Option(count, options, "admin-group", nullptr)) papplSystemSetAdminGroup(system, group);
  papplSystemSetFooterHTML(system, "QV printer application: every job through the QV rendering plug-in.");
  // The labels join PAPPL's English strings. The resource that brings them is removed again at
  // once: PAPPL 1.3 adds "printer-strings-languages-supported" to a printer's attributes once
  // more on every Get-Printer-Attributes while a resource with a language exists, and clients
  // refuse the duplicates.
  static const std::string labels = Labels();
  papplSystemAddStringsData(system, "/qv-labels.strings", "en", labels.c_str());
  papplSystemRemoveResource(system, "/qv-labels.strings");
  papplSystemSetPrinterDrivers(system, static_cast<int>(app.papplDrivers.size()), app.papplDrivers.data(), nullptr,
                               nullptr, qv::app::FillDriverData, &app);
  // JPEG goes to the plug-in as it is (PAPPL's own filter would decode it to raster first).
  for (const char* format : {"application/pdf", "application/postscript", "text/plain", "image/jpeg"}) {
    papplSystemAddMIMEFilter(system, format, qv::app::kDeviceFormat, qv::app::PrintThroughPlugin, &app);
  }
  qv::app::SetUpAccess(system, app);

  gStateFile = (app.stateFolder / "qv-printer-app.state").string();
  RequeueInterruptedJobs(gStateFile);
  app.loadingState = true;
  papplSystemLoadState(system, gStateFile.c_str());
  app.loadingState = false;
  papplSystemSetSaveCallback(system, SaveState, nullptr);
  papplSystemAddTimerCallback(system, time(nullptr) + 1, 0, StartWaitingJobs, nullptr);
  return system;
}

}  // namespace

int main(int argc, char** argv) {
  const bool built = IsBuildApp();
  const fs::path bundled = built ? fs::path(QV_SOURCE_DIR) / "examples/QVC4550.PPD" : fs::path(QV_INSTALLED_PPD);
  const char* folder = std::getenv("QV_PRINTER_APP_DRIVERS");
  gApp.driverFiles = built ? fs::path() : fs::path(QV_INSTALLED_MODULE).parent_path();
  qv::app::LoadDrivers(gApp, bundled, folder != nullptr && *folder != 0 ? fs::path(folder) : fs::path(QV_DRIVERS_DIR));
  if (gApp.drivers.empty()) {
    std::fprintf(stderr, "qv-printer-app: no PPD could be read (%s)\n", bundled.c_str());
    return 1;
  }
  return papplMainloop(argc, argv, QV_VERSION, nullptr, static_cast<int>(gApp.papplDrivers.size()),
                       gApp.papplDrivers.data(), nullptr, qv::app::FillDriverData, nullptr, nullptr, MakeSystem,
                       nullptr, &gApp);
}
