// A job's IPP attributes turned into the host's job request: the standard attributes (copies,
// collation, sides, media, colour, orientation, number-up, resolution, finishings, output bin,
// the job's name, user and host), the printer application's vendor attributes for the plug-in's
// own settings, and the PIN of job-password. The vendor attributes are listed once here: the
// driver advertises them from this table and a job's values are checked against it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capabilities.h"
#include "host/print_job.h"

namespace qv::app {

// One vendor attribute: "NAME" for jobs, "NAME-default" and "NAME-supported" for the printer.
struct VendorAttribute {
  enum class Kind { kText, kKeyword, kRange, kBoolean };
  const char* name;
  const char* label;  // shown on the printing-defaults page
  Kind kind;
  std::vector<std::pair<const char*, const char*>> keywords;  // value, label (kKeyword)
  int lower = 0, upper = 0;                                   // kRange
  const char* defaultValue;
};

// The plug-in's settings as vendor attributes, in the order the web page shows them.
const std::vector<VendorAttribute>& VendorAttributes();

// The attributes of one job, as plain values (read from PAPPL's job options and attributes).
struct IppJob {
  int copies = 1;
  std::string documentHandling;  // multiple-document-handling, "" when not given
  std::string sides;             // "" when not given
  std::string media;             // a PWG size name, or "" with the size below
  int mediaWidth = 0, mediaLength = 0;  // hundredths of millimetres
  std::string source, type, bin;
  std::string colorMode;
  int orientation = 0;  // orientation-requested (3 to 6), 0 when not given
  int numberUp = 1;
  int quality = 0;     // print-quality (3, 4, 5), 0 when not given
  int resolution = 0;  // printer-resolution's x in dots per inch, 0 when not given
  std::string scaling;  // print-scaling of pictures and raster pages: auto, fit, fill, none
  std::vector<int> finishings;
  std::string jobName, user, host;
  std::vector<std::pair<std::string, std::string>> vendor;  // vendor attribute, value
  std::string pin;  // job-password
};

// Checks a job-password: 4 to 9 digits that the device mode carries exactly (it keeps the PIN
// as a number shown with at least four digits, so a longer PIN cannot start with 0). Answers the
// reason it is refused, or "" when it is good. The PIN itself is never part of the reason.
std::string PinProblem(std::string_view pin);

// Checks one vendor attribute's value; answers the reason it is refused, or "".
std::string VendorValueProblem(std::string_view name, std::string_view value);

// Fills request from the job against the printer's capabilities. Throws
// qv::host::JobError(2, message) naming the attribute and its value when one is not supported.
void ApplyIppJob(const IppJob& job, const Capabilities& capabilities, qv::host::JobRequest& request);

}  // namespace qv::app
