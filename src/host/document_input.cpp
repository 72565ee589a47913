#include "host/document_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "host/dsc_reader.h"
#include "host/ghostscript.h"
#include "host/jpeg_input.h"
#include "host/leftovers.h"
#include "host/ppd_features.h"
#include "host/print_job.h"
#include "host/raster_input.h"
#include "platform/spooler/spooler.h"
#include "platform/text/utf.h"
#include "support/postscript_text.h"

namespace qv::host {
namespace {

constexpr size_t kBlock = 64 * 1024;

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// A new empty file for a converted document, in the temporary folder; its path.
std::string TemporaryFile(const char* suffix) {
  // Named after this process, so that the file a killed run left is swept at the next start.
  std::string path = (TemporaryFolder() / (TemporaryPrefix("qvprint-") + "XXXXXX" + suffix)).string();
  const int fd = mkstemps(path.data(), static_cast<int>(std::strlen(suffix)));
  if (fd < 0) throw JobError(1, "cannot make a temporary file in " + path.substr(0, path.rfind('/')) + ": " + std::strerror(errno));
  close(fd);
  return path;
}

// Removes the temporary file unless released (the prepared document then owns it).
struct TemporaryGuard {
  std::string path;
  ~TemporaryGuard() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

// ---- PDF ----

}  // namespace

// Ghostscript writes DSC PostScript with a "%%Page:" comment before every page (and their count
// in the header). The printer's paper rules: the PDF's own page size is not asked for (which
// would undo the job's paper and N-up placement), and a page of another size is scaled to fit
// the sheet. Its messages go to standard error (-sstdout), so standard output is the job's.
class PdfConversion {
 public:
  PdfConversion(const std::string& path, const std::string& input)
      : name_(FileName(path)),
        input_(input),
        gs_({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dPDFSTOPONERROR", "-sstdout=%stderr",
             "-sDEVICE=ps2write", "-dSetPageSize=false", "-dFitPages=true", "-sOutputFile=-", input}) {}

  std::string path() const { return gs_.path(); }

  void Finished(int pages) {
    std::string messages;
    const int code = gs_.Wait(messages);
    if (code != 0) throw JobError(2, name_ + ": Ghostscript cannot read the PDF: " + GhostscriptReason(messages, code));
    // ps2write makes one blank page of a PDF that has none: the PDF's own count decides.
    if (pages == 0 || (pages == 1 && PdfPageCount(input_) == 0)) {
      throw JobError(2, name_ + ": the PDF has no pages to print");
    }
  }

 private:
  std::string name_;
  std::string input_;
  GhostscriptPipe gs_;
};

namespace {

PreparedDocument ConvertPdf(const std::string& path) {
  // An absolute path cannot be taken for a switch.
  return PreparedDocument(std::make_shared<PdfConversion>(path, std::filesystem::absolute(path).string()));
}

}  // namespace

PreparedDocument::PreparedDocument(std::shared_ptr<PdfConversion> conversion)
    : path_(conversion->path()), kind_(DocumentKind::kPdf), conversion_(std::move(conversion)) {}

PreparedDocument::PreparedDocument(PreparedDocument&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(other.temporary_),
      kind_(other.kind_),
      warnings_(std::move(other.warnings_)),
      conversion_(std::move(other.conversion_)) {
  other.temporary_ = false;
}

void PreparedDocument::Finished(int pages) const {
  if (conversion_) conversion_->Finished(pages);
}

PreparedDocument& PreparedDocument::operator=(PreparedDocument&& other) noexcept {
  if (this != &other) {
    if (temporary_) std::remove(path_.c_str());
    path_ = std::move(other.path_);
    temporary_ = other.temporary_;
    kind_ = other.kind_;
    warnings_ = std::move(other.warnings_);
    conversion_ = std::move(other.conversion_);
    other.temporary_ = false;
  }
  return *this;
}

PreparedDocument::~PreparedDocument() {
  if (temporary_) std::remove(path_.c_str());
}

DocumentKind DetectDocumentKind(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw JobError(2, "cannot read the document \"" + path + "\"");
  char head[1024];
  in.read(head, sizeof head);
  const std::string_view start(head, static_cast<size_t>(in.gcount()));
  if (start.substr(0, 2) == "%!") return DocumentKind::kPostScript;
  if (IsPwgRaster(start.data(), start.size())) return DocumentKind::kPwgRaster;
  if (IsAppleRaster(start.data(), start.size())) return DocumentKind::kAppleRaster;
  if (IsJpeg(start.data(), start.size())) return DocumentKind::kJpeg;
  // A job-control wrapper (a UEL and PJL lines) before PostScript: the reader leaves it out,
  // and says so when no PostScript follows.
  if (start.substr(0, kUel.size()) == kUel && start.find("%PDF-") == std::string_view::npos) {
    return DocumentKind::kPostScript;
  }
  if (start.find("%PDF-") != std::string_view::npos) return DocumentKind::kPdf;
  return DocumentKind::kText;
}

PreparedDocument PrepareDocument(const std::string& path, const PaperGeometry& paper, const TextOptions& text,
                                 const std::string& title) {
  const DocumentKind kind = DetectDocumentKind(path);
  if (kind == DocumentKind::kPostScript || kind == DocumentKind::kPwgRaster || kind == DocumentKind::kAppleRaster ||
      kind == DocumentKind::kJpeg) {
    return PreparedDocument(path, false, kind);
  }
  if (kind == DocumentKind::kPdf) return ConvertPdf(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw JobError(2, "cannot read the document \"" + path + "\"");
  TemporaryGuard output{TemporaryFile(".ps")};
  const std::string name = title.empty() ? FileName(path) : title;
  std::vector<std::string> warnings;
  {
    std::ofstream out(output.path, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(kBlock);
    out.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    try {
      LayOutText(in, out, paper, name, text, &warnings);
    } catch (const JobError& e) {
      throw JobError(e.exitCode, name + ": " + e.what());
    }
    out.flush();
    if (!out) throw JobError(1, "cannot write the laid-out text to " + output.path);
  }
  PreparedDocument prepared(output.path, true, kind, std::move(warnings));
  output.path.clear();
  return prepared;
}

PaperGeometry PaperOf(const JobRequest& request) {
  const std::optional<std::string> text = PrinterPpdText(request.printer);
  if (!text) throw JobError(2, "no printer \"" + qv::text::ToUtf8(request.printer) + "\" on the machine");
  std::string error;
  auto ppd = PpdFeatures::FromBytes(*text, error);
  if (!ppd) throw JobError(1, error);
  for (const auto& [feature, option] : request.ppdOptions) {
    if (!ppd->Mark(feature, option, error)) throw JobError(2, error);
  }
  if (request.paper && !ppd->MarkPageSize(*request.paper, error)) throw JobError(2, error);
  PaperGeometry paper;
  if (const auto size = ppd->MarkedPageSize()) {
    paper = {size->width, size->length, size->left, size->bottom, size->right, size->top};
  }
  if (request.orientation && *request.orientation == "landscape") {
    // The host turns a landscape page a quarter onto the sheet: the page's x runs up the sheet
    // and its y from the sheet's right edge to its left.
    paper = {paper.length, paper.width, paper.bottom, paper.width - paper.right, paper.top, paper.width - paper.left};
  }
  return paper;
}

}  // namespace qv::host
