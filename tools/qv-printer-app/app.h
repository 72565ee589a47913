// The printer application's own state, shared by its callbacks: where it keeps its printers'
// machine, the drivers it knows (one for each PPD), and the lock that lets one job at a time run
// through the host (the host acts on one current machine and user per process, on one thread).
#pragma once

#include <pappl/pappl.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capabilities.h"
#include "host_thread.h"

namespace qv::app {

// The MIME type of what the app sends to a device: the plug-in's PJL and PostScript. Documents
// are never accepted in it (that would pass bytes to the printer around the plug-in).
constexpr const char* kDeviceFormat = "application/vnd.qv-pjl-postscript";

struct Driver {
  std::string name;         // PAPPL's driver name ("qvc4550")
  std::string description;  // the PPD's NickName
  std::filesystem::path ppdPath;
  std::string ppd;          // the PPD's bytes
  Capabilities capabilities;
  // PAPPL's record keeps pointers to C strings: these hold them for the app's life.
  std::vector<std::string> mediaNames;
  std::vector<const char*> vendorNames;
};

struct App {
  std::filesystem::path stateFolder;    // the app's own folder: its state file and machine
  std::filesystem::path machineFolder;  // stateFolder / "machine"
  std::filesystem::path driverFiles;    // the plug-in's files to install in the machine
  std::vector<std::unique_ptr<Driver>> drivers;
  std::vector<pappl_pr_driver_t> papplDrivers;  // points into drivers
  std::string authService;  // the PAM service that checks an administrator's login
  HostThread host;  // every job's host work runs there, one at a time
  bool loadingState = false;  // jobs made while the saved state loads are jobs of a past run

  const Driver* FindDriver(const std::string& name) const {
    for (const auto& driver : drivers) {
      if (driver->name == name) return driver.get();
    }
    return nullptr;
  }
};

// Reads the bundled PPD and every "*.ppd"/"*.PPD" of the drivers folder ($QV_PRINTER_APP_DRIVERS,
// else the installed one) into drivers. A PPD that libcups cannot read is reported on standard
// error and skipped.
void LoadDrivers(App& app, const std::filesystem::path& bundledPpd, const std::filesystem::path& driversFolder);

// PAPPL's driver callback: fills a printer's record from its driver's PPD.
bool FillDriverData(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                    pappl_pr_driver_data_t* data, ipp_t** attributes, void* appData);

// PAPPL's filter for PDF, PostScript, text and JPEG: the job through the plug-in to the device.
bool PrintThroughPlugin(pappl_job_t* job, pappl_device_t* device, void* appData);

// The job, with the document at `document`, through the plug-in to the device (print.cpp).
bool PrintFile(App& app, pappl_job_t* job, pappl_device_t* device, const std::string& document);

// PAPPL's raster callbacks (raster_job.cpp): PWG and Apple raster, and the pictures PAPPL turns
// into raster (PNG), arrive line by line; they are kept as a PWG raster file of the job's own,
// which goes through the plug-in when the job's last page has come.
void SetRasterCallbacks(App& app, pappl_pr_driver_data_t& data);

// Puts the capture of job-password and the administrators' login in place (access.cpp).
void SetUpAccess(pappl_system_t* system, App& app);

}  // namespace qv::app
