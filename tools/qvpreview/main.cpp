// qvpreview: the preview application. The plug-in starts it at the start of a document, with the
// job's nine options (-printername, -papersize, -width, -length, -orientation, -copies,
// -collation, -appname, -docname) and a pipe as its standard input, which it closes at the end
// of the job. qvpreview waits for that end of input, renders the printer's newest job with
// Ghostscript into one PNG per sheet and an HTML page that shows them, and prints the page's
// path. It needs no display. Run by hand: qvpreview -printername NAME </dev/null.
// Exit codes: 0 rendered; 2 bad options; 1 anything else (no job, a machine that cannot be used,
// Ghostscript failing).
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "host/job_preview.h"
#include "host/print_job.h"
#include "platform/machine/tool_machine.h"

namespace {

constexpr int kBadInput = 2;
constexpr int kFailure = 1;

constexpr const char* kUsage =
    "usage: qvpreview -printername NAME [-papersize FORM -width TENTHS_MM -length TENTHS_MM -orientation N\n"
    "                 -copies N -collation N -appname NAME -docname NAME]\n"
    "                 [--machine DIR] [--output DIR] [--resolution DPI] [--wait SECONDS]\n"
    "Waits for the end of standard input, then renders the printer's newest job into PNG pictures\n"
    "and an HTML page (default folder: C:\\ProgramData\\Quenvalle\\QV Folio Works\\Preview\\job-<id>\n"
    "of the machine) and prints the page's path.\n";

// Reads standard input to its end: the plug-in closes it when the job has ended.
void AwaitEndOfInput() {
  char buffer[4096];
  for (ssize_t n; (n = read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno != EINTR) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string machineDir, output;
  int dpi = 72, waitSeconds = 60;
  qv::host::PreviewOptions options;
  try {
    std::vector<std::string> rest;
    options = qv::host::ParsePreviewOptions(std::vector<std::string>(argv + 1, argv + argc), rest);
    for (size_t i = 0; i < rest.size(); ++i) {
      const std::string& name = rest[i];
      if (name == "--help" || name == "-h") {
        std::cout << kUsage;
        return 0;
      }
      if (i + 1 >= rest.size() || (name != "--machine" && name != "--output" && name != "--resolution" && name != "--wait")) {
        throw qv::host::JobError(kBadInput, "unknown option or one without its value: " + name);
      }
      const std::string& value = rest[++i];
      if (name == "--machine") machineDir = value;
      else if (name == "--output") output = value;
      else {
        const int number = std::atoi(value.c_str());
        if (number <= 0 || number > (name == "--resolution" ? 1200 : 3600)) {
          throw qv::host::JobError(kBadInput, name + " needs a positive number in range");
        }
        (name == "--resolution" ? dpi : waitSeconds) = number;
      }
    }
    if (options.printer.empty()) throw qv::host::JobError(kBadInput, "give the printer with -printername");
  } catch (const qv::host::JobError& e) {
    std::cerr << "qvpreview: " << e.what() << "\n" << kUsage;
    return e.exitCode;
  }

  try {
    AwaitEndOfInput();
    // The plug-in sets these for the preview program of its own platform; they would only send
    // Ghostscript looking in folders of that name.
    unsetenv("GS_LIB");
    unsetenv("GS_DLL");
    auto machine = qv::machine::OpenToolMachine(machineDir);
    const auto page = qv::host::RenderNewestJob(*machine, options, output, dpi, waitSeconds);
    std::cout << page.string() << "\n";
    return 0;
  } catch (const qv::host::JobError& e) {
    std::cerr << "qvpreview: " << e.what() << "\n";
    return e.exitCode;
  } catch (const qv::machine::MachineError& e) {
    std::cerr << "qvpreview: " << e.what() << "\n";
    if (const std::string advice = qv::machine::MachineAdvice(e); !advice.empty()) std::cerr << advice << "\n";
    return kFailure;
  } catch (const std::exception& e) {
    std::cerr << "qvpreview: " << e.what() << "\n";
    return kFailure;
  }
}
