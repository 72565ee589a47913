// qvprint: prints a document (DSC PostScript; a PDF through Ghostscript; PWG or Apple raster and
// JPEG drawn through the plug-in's image hooks; UTF-8 text laid out by the host, every character
// in a font that has it) on a printer of an emulated machine through the plug-in, as the core
// driver does, and leaves the job stream the printer receives in the machine's spooler (and,
// with --output, in a file). Exit codes: 0 printed; 2 bad input (unknown printer, feature,
// option or field, a value out of range, an unreadable, empty, binary or non-DSC document, a PDF
// that Ghostscript cannot read, a raster or JPEG that is damaged or of a kind that does not
// print); 1 anything else, including a machine that cannot be used. Characters of a text that
// no installed font has print as boxes and are named in a warning on standard error.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <vector>

#include "devmode/devmode_zlib.h"
#include "devmode/value_tables.h"
#include "devmode_tool/devmode_fields.h"
#include "devmode_tool/devmode_json.h"
#include "host/document_input.h"
#include "host/driver_files.h"
#include "host/interruption.h"
#include "host/leftovers.h"
#include "host/job_settings_json.h"
#include "host/job_user.h"
#include "host/ppd_features.h"
#include "host/print_job.h"
#include "host/text_options.h"
#include "platform/kernel/process.h"
#include "platform/machine/current.h"
#include "platform/machine/machine.h"
#include "platform/machine/tool_machine.h"
#include "platform/spooler/spooler.h"
#include "platform/text/utf.h"

// qvprint loads the plug-in module, which frees with its own operators strings that the platform
// library made with the global operator new; under AddressSanitizer that pairing is reported as
// a mismatch although both sides use one heap. Every other check stays on.
extern "C" const char* qv_asan_options() { return "alloc_dealloc_mismatch=0"; }

namespace {

constexpr int kBadInput = 2;
constexpr int kFailure = 1;

// "NAME=VALUE" split at its first "="; throws for a text without one.
std::pair<std::string, std::string> Assignment(const std::string& text, const char* what) {
  const size_t at = text.find('=');
  if (at == std::string::npos || at == 0) {
    throw qv::host::JobError(kBadInput, std::string(what) + " \"" + text + "\" needs the form NAME=VALUE");
  }
  return {text.substr(0, at), text.substr(at + 1)};
}

DWORD CheckedPagesPerSheetCode(int pages) {
  const DWORD code = ::PagesPerSheetCode(pages);
  if (code == 0) throw qv::host::JobError(kBadInput, "--pages-per-sheet must be 1, 2, 4, 6, 9 or 16");
  return code;
}

int WatermarkColor(const std::string& name) {
  static const std::map<std::string, int> kColors = {{"black", 0}, {"grey", 0}, {"gray", 0},  {"red", 1},
                                                     {"yellow", 2}, {"green", 3}, {"cyan", 4}, {"blue", 5},
                                                     {"magenta", 6}};
  const auto found = kColors.find(name);
  if (found == kColors.end()) {
    throw qv::host::JobError(kBadInput, "--watermark-color must be black, red, yellow, green, cyan, blue or magenta");
  }
  return found->second;
}

int StoreMode(const std::string& name) {
  static const std::map<std::string, int> kModes = {{"proof", 1}, {"private", 2}, {"public", 3}, {"store", 4}};
  const auto found = kModes.find(name);
  if (found == kModes.end()) throw qv::host::JobError(kBadInput, "--store must be proof, private, public or store");
  return found->second;
}

// "--list": the PPD's features with their choices, the marked one starred (as lpoptions -l
// shows them), then the private device mode's fields with the values a job would start from.
void ListPrinter(const std::u16string& printer) {
  const std::optional<std::string> ppd = qv::host::PrinterPpdText(printer);
  if (!ppd) throw qv::host::JobError(kBadInput, "no printer \"" + qv::text::ToUtf8(printer) + "\" on the machine");
  std::string error;
  auto features = qv::host::PpdFeatures::FromBytes(*ppd, error);
  if (!features) throw qv::host::JobError(kFailure, error);
  for (const auto& feature : features->List()) {
    std::cout << feature.keyword << "/" << feature.text << ":";
    for (const auto& choice : feature.choices) std::cout << " " << (choice.marked ? "*" : "") << choice.keyword;
    std::cout << "\n";
  }
  DevModeZLIB zlib;
  OEMDevMode defaults{};
  qv::host::DefaultPrivateDevMode(defaults);
  std::cout << "\nDevice-mode fields (--set FIELD=VALUE):\n";
  std::cout << qv::devmode::RecordToJson(defaults).dump(2) << "\n";
}

// A run that a signal stopped has cleaned up on its way here (the job aborted, temporaries
// removed, Ghostscript ended), whatever error the stop surfaced as; it ends by that signal, as
// the shell that sent it expects.
void EndIfInterrupted() {
  const int number = qv::host::InterruptionSignal();
  if (number == 0) return;
  std::cerr << "qvprint: stopped by " << qv::host::SignalName(number) << "\n";
  ::signal(number, SIG_DFL);
  ::raise(number);
  ::_exit(128 + number);
}

// --output: the job's bytes as the plug-in writes them (a file, a pipe, a device). A job that
// fails, or a write that fails, leaves no regular file behind that looks like a job; a pipe
// sees the job stop short, without its end.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw qv::host::JobError(kFailure, "cannot write " + path + ": " + std::strerror(errno));
    struct stat st {};
    regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    if (regular_) ::unlink(path_.c_str());
  }

  void Write(std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) {
        qv::host::ThrowIfInterrupted();
        continue;
      }
      if (n <= 0) throw qv::host::JobError(kFailure, "cannot write " + path_ + ": " + std::strerror(n < 0 ? errno : ENOSPC));
      done += static_cast<size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
    }
  }
  // The job has completed: the file is kept.
  std::uint64_t Finish() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      const int error = errno;
      if (regular_) ::unlink(path_.c_str());
      throw qv::host::JobError(kFailure, "cannot write " + path_ + ": " + std::strerror(error));
    }
    return written_;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool regular_ = false;
  std::uint64_t written_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Prints a document (PostScript, PDF, raster, JPEG or text) on a printer of a machine through the plug-in"};
  std::string machineDir, printer, output, document, title, user, appPath;
  std::string duplex, orientation, paper, mediaType, watermark, watermarkColor, store, printScaling;
  std::vector<std::string> ppdOptions, fields;
  int copies = 0, pagesPerSheet = 0;
  std::string pin;
  bool collate = false, gray = false, list = false, jobSettings = false;
  app.add_option("--machine", machineDir, "emulated machine (default: $QV_MACHINE, else the per-user machine)");
  app.add_option("--printer", printer, "printer of the machine")->required();
  app.add_option("--output", output, "also write the job's bytes to this file");
  app.add_option("-o", ppdOptions,
                 "FEATURE=OPTION: mark a PPD option, as lp -o does; or a text option: cpi, lpi, columns, page-left, "
                 "page-right, page-top, page-bottom (points), prettyprint, wrap")->allow_extra_args(false);
  app.add_option("--set", fields, "FIELD=VALUE: a private device-mode field by its qvdevmode show name")
      ->allow_extra_args(false);
  CLI::Option* copiesOption = app.add_option("--copies", copies, "copies, 1 to 9999");
  app.add_flag("--collate", collate, "collate copies");
  app.add_option("--duplex", duplex, "none, long or short");
  app.add_option("--orientation", orientation, "portrait or landscape");
  app.add_option("--paper", paper, "a page size of the printer's PPD (A4, Letter, ...)");
  app.add_option("--media-type", mediaType, "a media type of the printer");
  app.add_flag("--gray", gray, "print in grey");
  app.add_option("--print-scaling", printScaling,
                 "raster pages and photos: auto (a page of the sheet's size as it is, else fit), fit, fill or none");
  app.add_option("--title", title, "the document's name in the job");
  app.add_option("--user", user,
                 "the user the job is printed as: its account on the machine (made on first use) for the whole "
                 "job, for the header, %%For, accounting and the user's settings; the machine's own user stays");
  app.add_option("--app", appPath, "the printing program (Windows path)");
  app.add_option("--watermark", watermark, "watermark text");
  app.add_option("--watermark-color", watermarkColor, "black, red, yellow, green, cyan, blue or magenta");
  app.add_option("--pages-per-sheet", pagesPerSheet, "1, 2, 4, 6, 9 or 16");
  app.add_option("--store", store, "job storage: proof, private, public or store");
  app.add_option("--pin", pin, "PIN of a stored job (digits)");
  app.add_flag("--list", list, "list the printer's PPD features and device-mode fields");
  app.add_flag("--job-settings", jobSettings,
               "print the job settings record (escape 3880) of a job with these settings as JSON; prints nothing");
  app.add_option("FILE", document,
                 "the document: DSC PostScript, PDF, PWG raster, Apple raster (URF), JPEG or UTF-8 text (told by its "
                 "content)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kBadInput;
  }

  // Ctrl-C, SIGTERM and SIGHUP stop the job cleanly; a full disk or file-size limit is an error.
  qv::host::HandleInterruptions();
  try {
    // Checked before anything is done on the machine: 0 copies is no job.
    if (copiesOption->count() > 0 && (copies < 1 || copies > 9999)) {
      throw qv::host::JobError(kBadInput, "--copies must be 1 to 9999");
    }
    auto machine = qv::machine::OpenToolMachine(machineDir);
    // What runs that were killed left behind: their jobs still spooling, their temporaries.
    machine->RemoveOrphanedJobs();
    qv::host::SweepTemporaries(qv::host::TemporaryFolder(), "qvprint-");
    qv::host::InstallDriverFiles(*machine);
    // The process acts as the user's account for the whole job, as the spooler does for the
    // user who sent a job; the machine's own user stays as it is.
    if (!user.empty()) qv::host::UseJobUser(*machine, user);
    if (!appPath.empty()) qv::kernel::SetProcessImagePath(qv::text::FromUtf8(appPath));
    if (list) {
      ListPrinter(qv::text::FromUtf8(printer));
      return 0;
    }
    if (document.empty() && !jobSettings) throw qv::host::JobError(kBadInput, "give the document to print (FILE)");

    qv::host::JobRequest request;
    request.printer = qv::text::FromUtf8(printer);
    request.documentPath = document;
    // The text options (cpi, lpi, columns, page-left ..., prettyprint, wrap) are no features of
    // the PPD: they are taken first, every other -o marks the PPD.
    for (const auto& o : ppdOptions) {
      auto assignment = Assignment(o, "-o");
      if (!qv::host::ApplyTextOption(request.text, assignment.first, assignment.second)) {
        request.ppdOptions.push_back(std::move(assignment));
      }
    }
    // The named options first, so that a --set of the same field wins. A watermark asked for
    // by name is drawn solid: the screened patterns are dot screens for the printer's
    // resolution, which Ghostscript renders thin or not at all.
    if (!watermark.empty()) {
      request.fields.push_back({"wmText", watermark});
      request.fields.push_back({"wmEnabled", "1"});
      request.fields.push_back({"wmPattern", "8"});
    }
    if (!watermarkColor.empty()) request.fields.push_back({"wmColorIndex", std::to_string(WatermarkColor(watermarkColor))});
    if (pagesPerSheet != 0) request.fields.push_back({"pagesPerSheet", std::to_string(CheckedPagesPerSheetCode(pagesPerSheet))});
    if (!store.empty()) {
      request.fields.push_back({"jobRetentionInstalled", "1"});
      request.fields.push_back({"jobStorageMode", std::to_string(StoreMode(store))});
    }
    if (!pin.empty()) {
      if (pin.find_first_not_of("0123456789") != std::string::npos || pin.size() > 9) {
        throw qv::host::JobError(kBadInput, "--pin must be up to 9 digits");
      }
      request.fields.push_back({"usePin", "1"});
      request.fields.push_back({"pin", pin});
    }
    for (const auto& f : fields) request.fields.push_back(Assignment(f, "--set"));
    if (copiesOption->count() > 0) request.copies = copies;
    request.collate = collate;
    if (!duplex.empty()) request.duplex = duplex;
    if (!orientation.empty()) request.orientation = orientation;
    if (!paper.empty()) request.paper = paper;
    if (!mediaType.empty()) request.mediaType = mediaType;
    request.gray = gray;
    if (!printScaling.empty()) request.printScaling = printScaling;
    request.title = qv::text::FromUtf8(title);
    request.user = qv::text::FromUtf8(user);
    if (jobSettings) {
      std::cout << qv::host::JobSettingsJson(request).dump(2) << "\n";
      return 0;
    }
    const bool showProgress = isatty(STDERR_FILENO) != 0;
    if (showProgress) {
      request.progress = [](int done, int total) {
        if (total > 0) {
          std::fprintf(stderr, "\rpages %d of %d", done, total);
        } else {
          std::fprintf(stderr, "\rpages %d", done);
        }
      };
    }
    // A text becomes PostScript in a temporary file before the job starts, a PDF while the job
    // reads it; the job keeps the file's own name.
    const qv::host::DocumentKind kind = qv::host::DetectDocumentKind(document);
    const qv::host::PreparedDocument prepared = qv::host::PrepareDocument(
        document, kind == qv::host::DocumentKind::kText ? qv::host::PaperOf(request) : qv::host::PaperGeometry{},
        request.text);
    for (const std::string& warning : prepared.warnings()) std::cerr << "qvprint: warning: " << warning << "\n";
    request.documentPath = prepared.path();
    request.documentEnded = [&prepared](int pages) { prepared.Finished(pages); };
    if (request.title.empty()) request.title = qv::text::FromUtf8(std::filesystem::path(document).filename().string());
    // The destination takes the job as it is made.
    std::unique_ptr<OutputFile> destination;
    if (!output.empty()) {
      destination = std::make_unique<OutputFile>(output);
      request.output = [&destination](std::string_view bytes) { destination->Write(bytes); };
    }
    const qv::host::JobResult result = qv::host::PrintDocument(request);
    if (showProgress) std::fprintf(stderr, "\n");
    std::uint64_t bytes = result.bytes;
    if (destination) bytes = destination->Finish();
    std::cout << "job " << result.jobId << " of printer \"" << printer << "\" in the machine's spooler: "
              << result.pages << " pages on " << result.sheets << " sheets, " << bytes << " bytes";
    if (!output.empty()) std::cout << ", written to " << output;
    std::cout << "\n";
    return 0;
  } catch (const qv::host::JobError& e) {
    EndIfInterrupted();
    std::cerr << "qvprint: " << e.what() << "\n";
    return e.exitCode;
  } catch (const qv::machine::MachineError& e) {
    EndIfInterrupted();
    std::cerr << "qvprint: " << e.what() << "\n";
    if (const std::string advice = qv::machine::MachineAdvice(e); !advice.empty()) std::cerr << advice << "\n";
    return kFailure;
  } catch (const std::exception& e) {
    EndIfInterrupted();
    std::cerr << "qvprint: " << e.what() << "\n";
    return kFailure;
  }
}
