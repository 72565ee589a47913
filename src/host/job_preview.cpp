#include "host/job_preview.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "host/ghostscript.h"
#include "host/print_job.h"
#include "platform/ddk/spooler_records.h"
#include "platform/machine/db.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace qv::host {
namespace {

int Number(const std::string& name, const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || end == nullptr || *end != 0 || value < -32768 || value > 2147483647L) {
    throw JobError(2, "the option " + name + " needs a number, not \"" + text + "\"");
  }
  return static_cast<int>(value);
}

std::string HtmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

struct NewestJob {
  unsigned id = 0;
  std::string document;
  std::int64_t status = 0;
};

std::optional<NewestJob> NewestJobOf(qv::machine::Machine& machine, const std::string& printer) {
  auto q = machine.Database().Prepare(
      "SELECT id, document, status FROM jobs WHERE printer_upper = ? ORDER BY id DESC LIMIT 1");
  q.Bind(1, qv::text::ToUpperUtf8(printer));
  if (!q.Step()) return std::nullopt;
  return NewestJob{static_cast<unsigned>(q.Int(0)), q.Text(1), q.Int(2)};
}

// The PostScript of a job: from the first line that starts with "%!" to the last UEL.
std::string PostScriptOf(const std::string& job) {
  size_t start = job.compare(0, 2, "%!") == 0 ? 0 : job.find("\n%!");
  if (start == std::string::npos) return {};
  if (start != 0) ++start;
  size_t end = job.rfind("\x1b%-12345X");
  if (end == std::string::npos || end < start) end = job.size();
  return job.substr(start, end - start);
}

int CountPages(const std::string& postscript) {
  int pages = 0;
  for (size_t at = postscript.find("\n%%Page: "); at != std::string::npos; at = postscript.find("\n%%Page: ", at + 1)) {
    ++pages;
  }
  return pages;
}

// Ghostscript's output for one file a page: a "%" of the folder's name doubled, so that only
// the page number's "%03d" is a template.
std::string OutputFileArgument(const std::filesystem::path& folder) {
  std::string arg = "-sOutputFile=";
  for (char c : folder.string()) arg += c == '%' ? std::string("%%") : std::string(1, c);
  return arg + "/sheet-%03d.png";
}

// "sheet-001.png" ... as Ghostscript numbers the pictures (more digits past 999).
bool IsSheetPicture(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.size() < 13 || name.compare(0, 6, "sheet-") != 0 || name.compare(name.size() - 4, 4, ".png") != 0) {
    return false;
  }
  return std::all_of(name.begin() + 6, name.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

PreviewOptions ParsePreviewOptions(const std::vector<std::string>& args, std::vector<std::string>& rest) {
  PreviewOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    std::string* text = nullptr;
    int* number = nullptr;
    if (name == "-printername") text = &o.printer;
    else if (name == "-papersize") text = &o.paperSize;
    else if (name == "-appname") text = &o.appName;
    else if (name == "-docname") text = &o.docName;
    else if (name == "-width") number = &o.width;
    else if (name == "-length") number = &o.length;
    else if (name == "-orientation") number = &o.orientation;
    else if (name == "-copies") number = &o.copies;
    else if (name == "-collation") number = &o.collation;
    if (text == nullptr && number == nullptr) {
      rest.push_back(name);
      continue;
    }
    if (i + 1 >= args.size()) throw JobError(2, "the option " + name + " needs a value");
    const std::string& value = args[++i];
    if (text != nullptr) *text = value;
    else *number = Number(name, value);
  }
  return o;
}

std::string PreviewHtml(const PreviewPage& page) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Preview: " +
      HtmlText(page.jobName) +
      "</title>\n<style>\nbody { font-family: sans-serif; background: #e4e4e4; margin: 2em; }\n"
      "figure { margin: 2em auto; text-align: center; }\n"
      "img { max-width: 100%; background: #fff; box-shadow: 0 0 6px #888; }\n</style>\n</head>\n<body>\n<h1>" +
      HtmlText(page.jobName) + "</h1>\n<p>Job " + std::to_string(page.jobId) + " &middot; paper " +
      HtmlText(page.paper) + " &middot; " + std::to_string(page.pages) + (page.pages == 1 ? " page" : " pages") +
      " on " + std::to_string(page.sheets.size()) + (page.sheets.size() == 1 ? " sheet" : " sheets") + "</p>\n";
  for (size_t i = 0; i < page.sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    html += "<figure><img src=\"" + HtmlText(page.sheets[i]) + "\" alt=\"Sheet " + n + "\"><figcaption>Sheet " + n +
            "</figcaption></figure>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}

std::filesystem::path RenderNewestJob(qv::machine::Machine& machine, const PreviewOptions& options,
                                      std::filesystem::path folder, int dpi, int waitSeconds) {
  namespace fs = std::filesystem;
  auto job = NewestJobOf(machine, options.printer);
  if (!job) throw JobError(1, "the printer \"" + options.printer + "\" has no job to preview");
  // The plug-in ends the session just before the spooler closes the job.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  while ((job->status & JOB_STATUS_SPOOLING) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto again = NewestJobOf(machine, options.printer);
    if (!again || again->id != job->id) break;
    job = again;
  }
  const std::vector<BYTE> bytes = machine.JobSpoolData(job->id);
  const std::string postscript = PostScriptOf(std::string(bytes.begin(), bytes.end()));
  if (postscript.empty()) throw JobError(1, "job " + std::to_string(job->id) + " holds no PostScript");

  if (folder.empty()) {
    const auto base = machine.HostPath(kPreviewFolder);
    if (!base) throw JobError(1, "the machine has no folder for previews");
    folder = *base / ("job-" + std::to_string(job->id));
  }
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw JobError(1, "cannot make the folder " + folder.string() + ": " + error.message());
  // A folder rendered before keeps none of its old sheets; other files there are not touched.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (IsSheetPicture(entry.path())) fs::remove(entry.path(), error);
  }
  const fs::path input = folder / (".qvpreview-" + std::to_string(getpid()) + ".ps");
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(postscript.data(), static_cast<std::streamsize>(postscript.size()));
    if (!out) throw JobError(1, "cannot write " + input.string());
  }
  std::string messages;
  const int code = RunGhostscript({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m",
                                   "-r" + std::to_string(dpi), OutputFileArgument(folder),
                                   input.string()},
                                  messages);
  fs::remove(input, error);
  if (code != 0) throw JobError(1, "Ghostscript cannot render job " + std::to_string(job->id) + ": " + GhostscriptReason(messages, code));

  PreviewPage page;
  page.jobId = job->id;
  page.jobName = job->document.empty() ? options.docName : job->document;
  char size[64];
  std::snprintf(size, sizeof size, " (%.0f x %.0f mm)", options.width / 10.0, options.length / 10.0);
  page.paper = (options.paperSize.empty() ? std::string("?") : options.paperSize) +
               (options.width > 0 && options.length > 0 ? size : "");
  page.pages = CountPages(postscript);
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (IsSheetPicture(entry.path())) page.sheets.push_back(entry.path().filename().string());
  }
  std::sort(page.sheets.begin(), page.sheets.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  // The page appears whole: whoever waits for it never reads half of it.
  const fs::path html = folder / "index.html", partial = folder / "index.html.tmp";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << PreviewHtml(page);
    if (!out) throw JobError(1, "cannot write " + partial.string());
  }
  fs::rename(partial, html, error);
  if (error) throw JobError(1, "cannot write " + html.string() + ": " + error.message());
  return html;
}

}  // namespace qv::host
