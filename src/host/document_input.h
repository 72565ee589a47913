// What a user hands to the printer, made into the DSC PostScript the job runner reads. The kind
// of a document is told by its content, never by its name: PostScript starts with "%!" (or with
// the UEL of a job-control wrapper, which the reader leaves out), a PDF has "%PDF-" within its
// first 1024 bytes, PWG raster starts with "RaS2", Apple raster with "UNIRAST\0", a JPEG with
// its start-of-image marker, anything else is taken as UTF-8 text. Raster and JPEG documents go
// to the job runner as they are (drawn_document.h). A PDF is
// converted by Ghostscript (ps2write) into a pipe that the job reads while Ghostscript writes;
// text is laid out by the host (text_layout.h) before the job. A document that cannot be
// printed leaves nothing in the spooler: the job it started is aborted.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/text_layout.h"

namespace qv::host {

struct JobRequest;

enum class DocumentKind { kPostScript, kPdf, kText, kPwgRaster, kAppleRaster, kJpeg };

// The kind of the document at `path`; throws JobError(2) when it cannot be read.
DocumentKind DetectDocumentKind(const std::string& path);

// The document ready for the job runner: the file itself (PostScript), a temporary file of
// PostScript made from it, which the destructor removes, or the pipe of a running conversion,
// which the destructor stops. Movable, not copyable.
class PdfConversion;

class PreparedDocument {
 public:
  PreparedDocument() = default;
  PreparedDocument(std::string path, bool temporary, DocumentKind kind)
      : path_(std::move(path)), temporary_(temporary), kind_(kind) {}
  PreparedDocument(std::string path, bool temporary, DocumentKind kind, std::vector<std::string> warnings)
      : path_(std::move(path)), temporary_(temporary), kind_(kind), warnings_(std::move(warnings)) {}
  PreparedDocument(PreparedDocument&& other) noexcept;
  PreparedDocument& operator=(PreparedDocument&& other) noexcept;
  PreparedDocument(const PreparedDocument&) = delete;
  PreparedDocument& operator=(const PreparedDocument&) = delete;
  ~PreparedDocument();

  const std::string& path() const { return path_; }
  DocumentKind kind() const { return kind_; }
  // What the preparation could not do and printed anyway (characters no font has), for the
  // tool to show as warnings.
  const std::vector<std::string>& warnings() const { return warnings_; }
  // A PDF is converted while the job reads it, through a pipe (path() names it). Once the job
  // has read the document to its end (`pages` the pages read; -1 when the PostScript could not
  // even be started on), this waits for the conversion and throws JobError(2) with
  // Ghostscript's reason when it failed, or when the PDF has no pages. For the request's
  // documentEnded.
  void Finished(int pages) const;
  explicit PreparedDocument(std::shared_ptr<PdfConversion> conversion);

 private:
  std::string path_;
  bool temporary_ = false;
  DocumentKind kind_ = DocumentKind::kPostScript;
  std::vector<std::string> warnings_;
  std::shared_ptr<PdfConversion> conversion_;
};

// Prepares the document at `path` for printing on `paper`. Throws JobError(2) for an unreadable,
// empty or binary file, for a PDF without pages and for a PDF that Ghostscript cannot convert
// (damaged, password), with Ghostscript's reason; JobError(1) when Ghostscript cannot be run or no temporary file made.
// A text is laid out with `text`'s options (JobError(2) when they leave no room for text) under
// `title` (the file's own name when empty), which messages name too.
PreparedDocument PrepareDocument(const std::string& path, const PaperGeometry& paper, const TextOptions& text = {},
                                 const std::string& title = {});

// The paper a job of the request prints on, as a text is laid out on it: the PPD's marked page
// size after the request's -o options and paper, across its length for a landscape job.
PaperGeometry PaperOf(const JobRequest& request);

}  // namespace qv::host
