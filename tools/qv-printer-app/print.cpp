// A job of the printer application: its IPP attributes become the host's job request, the
// document runs through the plug-in on the printer of the app's machine, and the job stream the
// plug-in writes goes to the printer's device as it is made. A job that fails is aborted with the
// reason as its message (the device saw no end of it), and nothing of it stays in the machine.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "app.h"
#include "host/document_input.h"
#include "host/print_job.h"
#include "job_secrets.h"
#include "job_settings.h"
#include "platform/text/utf.h"
#include "server/system_machine.h"

namespace qv::app {

namespace {

std::string StringAttribute(pappl_job_t* job, const char* name) {
  ipp_attribute_t* attribute = papplJobGetAttribute(job, name);
  const char* value = attribute != nullptr ? ippGetString(attribute, 0, nullptr) : nullptr;
  return value != nullptr ? value : "";
}

IppJob ReadIppJob(pappl_job_t* job, const pappl_pr_options_t& options, const Capabilities& caps) {
  IppJob ipp;
  ipp.copies = options.copies;
  ipp.documentHandling = StringAttribute(job, "multiple-document-handling");
  if (papplJobGetAttribute(job, "sides") != nullptr) {
    ipp.sides = options.sides == PAPPL_SIDES_TWO_SIDED_LONG_EDGE    ? "two-sided-long-edge"
                : options.sides == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE ? "two-sided-short-edge"
                                                                    : "one-sided";
  }
  ipp.media = options.media.size_name;
  ipp.mediaWidth = options.media.size_width;
  ipp.mediaLength = options.media.size_length;
  if (!caps.sources.empty()) ipp.source = options.media.source;
  if (!caps.types.empty()) ipp.type = options.media.type;
  if (!caps.bins.empty()) ipp.bin = options.output_bin;
  if (papplJobGetAttribute(job, "print-color-mode") != nullptr) {
    ipp.colorMode = options.print_color_mode == PAPPL_COLOR_MODE_MONOCHROME ? "monochrome" : "color";
  }
  if (options.orientation_requested >= IPP_ORIENT_PORTRAIT && options.orientation_requested <= IPP_ORIENT_REVERSE_PORTRAIT) {
    ipp.orientation = static_cast<int>(options.orientation_requested);
  }
  if (ipp_attribute_t* up = papplJobGetAttribute(job, "number-up"); up != nullptr) {
    ipp.numberUp = ippGetInteger(up, 0);
  } else if (const char* value = cupsGetOption("number-up", options.num_vendor, options.vendor)) {
    ipp.numberUp = std::atoi(value);
  }
  if (papplJobGetAttribute(job, "print-quality") != nullptr) ipp.quality = static_cast<int>(options.print_quality);
  if (papplJobGetAttribute(job, "printer-resolution") != nullptr) ipp.resolution = options.printer_resolution[0];
  if (papplJobGetAttribute(job, "print-scaling") != nullptr) {
    ipp.scaling = options.print_scaling == PAPPL_SCALING_FILL   ? "fill"
                  : options.print_scaling == PAPPL_SCALING_FIT  ? "fit"
                  : options.print_scaling == PAPPL_SCALING_NONE ? "none"
                                                                : "auto";
  }
  if (options.finishings & PAPPL_FINISHINGS_STAPLE) ipp.finishings.push_back(IPP_FINISHINGS_STAPLE);
  if (options.finishings & PAPPL_FINISHINGS_PUNCH) ipp.finishings.push_back(IPP_FINISHINGS_PUNCH);
  ipp.jobName = papplJobGetName(job) != nullptr ? papplJobGetName(job) : "";
  ipp.user = papplJobGetUsername(job) != nullptr ? papplJobGetUsername(job) : "";
  ipp.host = StringAttribute(job, "job-originating-host-name");
  // A vendor attribute the job does not set takes the printer's default. (PAPPL looks for the
  // default among the job's own attributes, where it never is.)
  ipp_t* defaults = papplPrinterGetDriverAttributes(papplJobGetPrinter(job));
  for (const auto& attribute : VendorAttributes()) {
    if (const char* value = cupsGetOption(attribute.name, options.num_vendor, options.vendor)) {
      ipp.vendor.emplace_back(attribute.name, value);
      continue;
    }
    const std::string name = std::string(attribute.name) + "-default";
    if (ipp_attribute_t* found = ippFindAttribute(defaults, name.c_str(), IPP_TAG_ZERO)) {
      char value[1024];
      ippAttributeString(found, value, sizeof value);
      ipp.vendor.emplace_back(attribute.name, value);
    }
  }
  if (papplJobGetAttribute(job, "number-up") == nullptr) {
    if (ipp_attribute_t* up = ippFindAttribute(defaults, "number-up-default", IPP_TAG_INTEGER)) ipp.numberUp = ippGetInteger(up, 0);
  }
  ippDelete(defaults);
  return ipp;
}

// The device takes the job's bytes as the plug-in writes them (JobRequest::output).
std::function<void(std::string_view)> DeviceOutput(pappl_job_t* job, pappl_device_t* device) {
  return [job, device](std::string_view bytes) {
    if (papplJobIsCanceled(job)) throw qv::host::JobError(1, "the job was cancelled while it was sent");
    if (papplDeviceWrite(device, bytes.data(), bytes.size()) < 0) {
      throw qv::host::JobError(1, std::string("the printer's device did not take the job: ") + std::strerror(errno));
    }
  };
}

// PAPPL 1.3 can start two jobs of a printer at once (its check for a job in progress runs
// before the job it starts marks itself), and it closes a file: device after each job, also
// while the other job still uses it. A file: device is cheap to open, so each job writes
// through its own; any other device stays PAPPL's (open while jobs remain), and jobs reach it
// one at a time from the host's thread.
class JobDevice {
 public:
  JobDevice(pappl_job_t* job, pappl_device_t* shared) : device_(shared) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const char* uri = papplPrinterGetDeviceURI(printer);
    if (uri != nullptr && std::strncmp(uri, "file:", 5) == 0) {
      own_ = papplDeviceOpen(uri, papplJobGetName(job), papplLogDevice, papplPrinterGetSystem(printer));
      if (own_ == nullptr) throw qv::host::JobError(1, std::string("cannot open the printer's device ") + uri);
      device_ = own_;
    }
  }
  ~JobDevice() {
    if (own_ != nullptr) papplDeviceClose(own_);
  }
  JobDevice(const JobDevice&) = delete;
  JobDevice& operator=(const JobDevice&) = delete;
  pappl_device_t* get() const { return device_; }

 private:
  pappl_device_t* device_ = nullptr;
  pappl_device_t* own_ = nullptr;
};

}  // namespace

bool PrintThroughPlugin(pappl_job_t* job, pappl_device_t* device, void* appData) {
  const char* document = papplJobGetFilename(job);
  return PrintFile(*static_cast<App*>(appData), job, device, document != nullptr ? document : "");
}

namespace {

// PAPPL 1.3 can start one job twice when two threads look for work at once (its check for a job
// in progress runs before the job it starts marks itself). The second run of a job waits for the
// first and answers its result: printing it again would send it twice, or fail on a document
// that the first run's end has removed.
std::mutex gRunsLock;
std::map<std::pair<int, int>, std::shared_future<bool>> gRuns;  // (printer, job) -> result

bool PrintOnce(App& app, pappl_job_t* job, pappl_device_t* device, const std::string& document);

}  // namespace

bool PrintFile(App& app, pappl_job_t* job, pappl_device_t* device, const std::string& document) {
  const std::pair<int, int> key(papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job));
  std::promise<bool> result;
  std::shared_future<bool> first;
  {
    std::lock_guard<std::mutex> lock(gRunsLock);
    if (auto found = gRuns.find(key); found != gRuns.end()) {
      first = found->second;
    } else {
      gRuns.emplace(key, result.get_future().share());
    }
  }
  if (first.valid()) return first.get();
  const bool printed = PrintOnce(app, job, device, document);
  result.set_value(printed);
  return printed;
}

namespace {

bool PrintOnce(App& app, pappl_job_t* job, pappl_device_t* device, const std::string& document) {
  JobSecrets secrets = TakeJobSecrets(job);
  pappl_printer_t* printer = papplJobGetPrinter(job);
  try {
    if (secrets.pastRun) {
      throw qv::host::JobError(1, "the job was waiting when the printer application stopped; its settings were not "
                                  "kept, so it is not printed: send it again");
    }
    const Driver* driver = app.FindDriver(papplPrinterGetDriverName(printer));
    if (driver == nullptr) throw qv::host::JobError(1, "the printer's driver is no longer installed");

    qv::host::JobRequest request;
    request.printer = qv::text::FromUtf8(papplPrinterGetName(printer));
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, driver->capabilities.color);
    if (options == nullptr) throw qv::host::JobError(1, "the job's options cannot be read");
    IppJob ipp = ReadIppJob(job, *options, driver->capabilities);
    papplJobDeletePrintOptions(options);
    ipp.pin = secrets.pin;
    // The PIN's copies are wiped however the job ends.
    struct PinCopies {
      IppJob& ipp;
      qv::host::JobRequest& request;
      ~PinCopies() {
        Wipe(ipp.pin);
        WipeFields(request.fields);
      }
    } wipe{ipp, request};
    if (ipp.host.empty()) ipp.host = secrets.host;
    ApplyIppJob(ipp, driver->capabilities, request);

    const qv::host::DocumentKind kind = qv::host::DetectDocumentKind(document);

    // The host runs one job at a time in a process, on its own thread: it acts on one current
    // machine and user.
    app.host.Run([&] {
      qv::server::MakeSystemMachineFolder(app.machineFolder);
      qv::server::MachineLock lock(app.machineFolder);
      char location[256] = "";
      papplPrinterGetLocation(printer, location, sizeof location);
      const qv::server::Queue queue{papplPrinterGetName(printer), driver->ppd, driver->description, location};
      auto machine = qv::server::PrepareSystemMachine(app.machineFolder, queue, app.driverFiles);
      qv::server::UseJobUser(*machine, ipp.user);
      const qv::host::PreparedDocument prepared =
          qv::host::PrepareDocument(document, kind == qv::host::DocumentKind::kText ? qv::host::PaperOf(request)
                                                                                    : qv::host::PaperGeometry{},
                                    request.text, ipp.jobName);
      for (const std::string& warning : prepared.warnings()) papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", warning.c_str());
      request.documentPath = prepared.path();
      // PAPPL counts the pages of a raster job itself, as they arrive.
      const bool counted = kind == qv::host::DocumentKind::kPwgRaster;
      request.progress = [job, counted](int done, int total) {
        if (done == 0 && !counted) papplJobSetImpressions(job, total);
        else if (!counted) papplJobSetImpressionsCompleted(job, 1);
        if (papplJobIsCanceled(job)) throw qv::host::JobError(1, "the job was cancelled");
      };
      request.documentEnded = [&prepared](int pages) { prepared.Finished(pages); };
      // The device takes the job as it is made.
      const JobDevice target(job, device);
      request.output = DeviceOutput(job, target.get());
      const qv::host::JobResult result = qv::host::PrintDocument(request);
      papplDeviceFlush(target.get());
      qv::server::RemoveSpooledJob(*machine, result.jobId);
      papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Printed through the plug-in: %d pages on %d sheets", result.pages,
                  result.sheets);
    });
    return true;
  } catch (const qv::host::JobError& e) {
    papplJobSetMessage(job, "%s", e.what());
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", e.what());
    if (e.exitCode == 2) papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
  } catch (const qv::machine::MachineError& e) {
    papplJobSetMessage(job, "the printers' machine: %s", e.what());
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "the printers' machine: %s", e.what());
  } catch (const std::exception& e) {
    papplJobSetMessage(job, "%s", e.what());
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", e.what());
  }
  return false;
}

}  // namespace

}  // namespace qv::app
