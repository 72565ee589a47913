// One print job through the plug-in, as the core driver runs it: the printer's driver and PPD,
// the device modes, the device, the spooler job, the injection points, the private escapes and
// the document's pages, all output through the plug-in's WritePrinter into the job's spool file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devmode/oem_devmode.h"
#include "host/text_options.h"
#include "platform/win/types.h"

namespace qv::host {

// A job that cannot be printed. exitCode 2: bad input (unknown printer, feature, option or
// field, a value out of range, an unreadable or non-DSC document); 1: anything else.
class JobError : public std::runtime_error {
 public:
  JobError(int code, const std::string& message) : std::runtime_error(message), exitCode(code) {}
  int exitCode;
};

struct JobRequest {
  std::u16string printer;
  // A DSC PostScript file or pipe, or a PWG raster, Apple raster or JPEG file (told by its
  // content), whose pages the host draws through the plug-in's image hooks (drawn_document.h).
  // PostScript is read once, in order, unless the job needs every page before its first sheet
  // (a booklet, manual duplex) or needs the page count that the document's header does not
  // give (a watermark, page borders, the last-page flag): then it is read for its outline
  // first (a pipe is copied into a temporary file for that).
  std::string documentPath;
  std::vector<std::pair<std::string, std::string>> ppdOptions;  // -o FEATURE=OPTION
  std::vector<std::pair<std::string, std::string>> fields;      // --set FIELD=VALUE
  std::optional<int> copies;
  bool collate = false;
  std::optional<std::string> duplex;       // "none", "long", "short"
  std::optional<std::string> orientation;  // "portrait", "landscape"
  std::optional<std::string> paper;        // a page size of the PPD
  std::optional<std::string> mediaType;    // a media type name of the printer
  bool gray = false;
  std::optional<std::string> printScaling;  // raster pages and photos: "auto" (default), "fit", "fill", "none"
  std::u16string title;                    // the document name; the file's name when empty
  std::u16string user;                     // the job's user; the machine's current user when empty
  std::u16string machineName;              // the computer the job came from ("\\\\HOST"); the machine's own when empty
  TextOptions text;                        // how a plain-text document is laid out (-o cpi=... and the like)
  // done pages of total; total is 0 while the count is not known (a document read once whose
  // header does not give it).
  std::function<void(int done, int total)> progress;
  // Where the job's bytes go while it is made (job_output.h): blocks in order, as the spooler
  // takes them; the job's end only once it has completed. Throws JobError when the destination
  // takes no more, which fails the job. Empty: the job stays in the spooler only.
  std::function<void(std::string_view)> output;
  // Called once the document has been read to its end (pages: the pages read), before the
  // job's end goes out, and when it is refused (pages: -1 before its first page): throws
  // JobError when what made the document (a conversion through a pipe) failed.
  std::function<void(int pages)> documentEnded;
};

struct JobResult {
  DWORD jobId = 0;
  int pages = 0;
  int sheets = 0;
  std::uint64_t bytes = 0;  // written by the core driver's side into the plug-in
};

// Prints the document on the printer of the current machine. Throws JobError.
JobResult PrintDocument(const JobRequest& request);

// The job settings record that escape 3880 answers for a job of the request (11636 bytes, the
// bytes the plug-in leaves alone zero): the device part of the job (printer, PPD, device modes,
// EnablePDEV) runs, with no document and no spooler job. Throws JobError.
std::vector<BYTE> JobSettingsRecordOf(const JobRequest& request);

// The text of the printer's PPD file (its driver's data file); throws JobError.
std::string PrinterPpdText(HANDLE printer);
// The same for the printer of that name; nullopt when the machine has no such printer.
std::optional<std::string> PrinterPpdText(const std::u16string& printer);

// The private device mode a job starts from before its --set fields (the driver's defaults).
void DefaultPrivateDevMode(OEMDevMode& record);

}  // namespace qv::host
