// The preview application's work: the plug-in starts it at the start of a document with the
// job's nine options and closes its standard input at the end of the job; it then renders the
// printer's newest job with Ghostscript into one PNG per sheet and an HTML page that shows them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace qv::host {

// The nine options, as "-printername VALUE -papersize VALUE ..." (one argument each).
struct PreviewOptions {
  std::string printer;    // -printername
  std::string paperSize;  // -papersize: the form name
  int width = 0;          // -width, -length: tenths of a millimetre
  int length = 0;
  int orientation = 0;    // -orientation: 1 portrait, 2 landscape
  int copies = 0;         // -copies
  int collation = 0;      // -collation
  std::string appName;    // -appname
  std::string docName;    // -docname
};

// Reads the options out of args, leaving in `rest` what is not one of them (a value is never
// taken for an option, so "-docname -h" names a document). Throws JobError(2) for an option
// without its value or a number that is not one.
PreviewOptions ParsePreviewOptions(const std::vector<std::string>& args, std::vector<std::string>& rest);

// The folder beneath the machine where previews go: a folder per job in it.
inline constexpr std::u16string_view kPreviewFolder = u"C:\\ProgramData\\Quenvalle\\QV Folio Works\\Preview";

struct PreviewPage {
  std::string jobName;   // the job's document name
  std::string paper;     // "A4 (210 x 297 mm)"
  int pages = 0;         // pages in the job
  std::vector<std::string> sheets;  // picture file names, one a sheet
  unsigned jobId = 0;
};

// The HTML page showing the sheets (texts escaped).
std::string PreviewHtml(const PreviewPage& page);

// Renders the printer's newest job (waiting up to `waitSeconds` for its spooling to end) into
// `folder` (empty: kPreviewFolder\job-<id> of the machine) at `dpi`; answers the HTML page's
// path. Throws JobError: 2 for an unknown printer, 1 for no job or a failed rendering.
std::filesystem::path RenderNewestJob(qv::machine::Machine& machine, const PreviewOptions& options,
                                      std::filesystem::path folder, int dpi, int waitSeconds);

}  // namespace qv::host
