// The core driver's side of one print job (used by print_job.cpp, which runs the job, and
// arranged_pages.cpp, which puts booklet sides and manual-duplex passes in the order of the
// sheets). Internal to the host: callers use print_job.h.
#pragma once

#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "devmode/oem_devmode.h"
#include "host/core_driver.h"
#include "host/document_stream.h"
#include "host/drawn_document.h"
#include "host/dsc_reader.h"
#include "host/job_output.h"
#include "host/page_index.h"
#include "host/ppd_features.h"
#include "host/print_job.h"
#include "host/prolog.h"
#include "host/sheet_order.h"
#include "platform/ddk/devmode.h"
#include "platform/ddk/hooked_calls.h"
#include "platform/ddk/oem_interfaces.h"
#include "platform/spooler/spooler.h"

namespace qv::host::detail {

// Bytes gathered before they go to the plug-in's WritePrinter: each write is a file append and
// a job-size update in the spooler, so fewer, larger writes cost less.
constexpr size_t kFlushBytes = 1024 * 1024;
// While the job goes to a destination as it is made, smaller writes get it there sooner.
constexpr size_t kStreamFlushBytes = 256 * 1024;
constexpr ULONG kEscapePageRecord = 3883;

// The printer's spooler handle, closed at the end.
struct Printer {
  explicit Printer(const std::u16string& name) {
    if (!OpenPrinterW(name.c_str(), &handle, nullptr)) handle = nullptr;
  }
  ~Printer() {
    if (handle != nullptr) ClosePrinter(handle);
  }
  HANDLE handle = nullptr;
};

class Job {
 public:
  // `drawn`: the raster or photo the job draws (null for a PostScript document).
  explicit Job(const JobRequest& request, std::unique_ptr<DrawnDocument> drawn = nullptr)
      : request_(request), drawn_(std::move(drawn)), output_(request.output) {}
  JobResult Run();
  std::vector<BYTE> SettingsRecord();

 private:
  void OpenPrinterAndDriver();
  void ReadFeatures(const std::u16string& dataFile);
  void MakePublicDevMode();
  void LoadPlugin(const std::u16string& modulePath);
  void MakePrivateDevMode();
  void EnableDevice();
  // Opens the document and reads its header; decides whether it is read once, and counts its
  // pages when it is not.
  void OpenDocument();
  void StartJob();
  void WriteDocument();
  // The job's bytes so far to the destination: all of them now (SendNow), or those the last
  // writes into the spool file took (SendWritten).
  void SendNow();
  void SendWritten();
  // ordinal: the page's place in the output when the host arranges the pages (0: number).
  void WritePage(DscPage& page, int number, int ordinal = 0);
  void SendPageRecord(int number);
  // The page's content: the document's own (its setup, then the rest), or the drawn page.
  void WritePageContent(DscPage& page, int number);
  // Page `number` of the document for an arranged side: read by its offset, or nothing to read
  // for a drawn page. False with the error.
  bool ReadArrangedPage(const PageIndex& index, std::istream& in, int number, DscPage& page, std::string& error);
  DrawingTarget DrawingTargetOf();
  void ReadJobSettings();
  bool Arranged() const { return settings_.booklet != 0 || manualDuplex_; }
  int WriteArrangedPages();
  void WriteBookletSide(const BookletSide& side, int sideNumber, int sideCount, const PageIndex& index,
                        std::istream& in);
  void SendBookletRecord(int first, int second, int sideNumber, int sideCount);
  void WriteSidePages(int sideNumber, const PageIndex& index, std::istream& in);
  void WriteBlankSide();
  void SendManualDuplexRecord(bool backSide);
  void SetJobUser();
  void SetJobMachineName();
  void FinishJob();
  void EndJob();
  void ThrowIfWriteFailed() const;

  void Write(std::string_view bytes) {
    pending_.append(bytes);
    if (pending_.size() >= flushBytes_) Flush();
  }
  void Flush();
  // Command at an injection point, inside the host's dictionary when the point is in the
  // PostScript.
  void Inject(DWORD index, bool inDictionary);
  void InjectEndPageSetup();
  template <typename F>
  F Hook(ULONG index) const {
    for (ULONG i = 0; i < hooks_.c; ++i) {
      if (hooks_.pdrvfn[i].iFunc == index) return FromPFN<F>(hooks_.pdrvfn[i].pfn);
    }
    return nullptr;
  }
  static DWORD WriteFromDevice(PDEVOBJ pdevobj, PVOID buffer, DWORD count);

  const JobRequest& request_;
  std::unique_ptr<DrawnDocument> drawn_;
  JobOutput output_;
  size_t flushBytes_ = kFlushBytes;
  bool flushed_ = false;        // the spool file took writes since they were last sent on
  // The PostScript document: its bytes, and the reader (of an empty document for a drawn one).
  std::unique_ptr<DocumentStream> source_;
  std::unique_ptr<std::istream> in_;
  std::istringstream none_;
  std::unique_ptr<DscReader> reader_;
  bool once_ = false;           // read once, in order
  bool countNeeded_ = false;    // the plug-in uses the page count (watermark, borders, last page)
  std::unique_ptr<Printer> printer_;
  std::unique_ptr<PpdFeatures> ppd_;
  std::unique_ptr<PluginModule> module_;
  IPrintOemPS2* plugin_ = nullptr;
  DriverServices services_;
  DRVENABLEDATA hooks_{};
  DEVMODEW publicDM_{};
  std::vector<BYTE> privateDM_;  // stored form
  OEMDevMode settings_{};         // the merged private device mode, expanded, as the host reads it
  PageGeometry page_;
  NupLayout layout_;
  DEVOBJ devobj_{};
  DRVPROCS procs_{};
  SURFOBJ surface_{};
  GDIINFO gdiInfo_{};
  DEVINFO devInfo_{};
  bool enabled_ = false;
  bool docStarted_ = false;
  DWORD jobId_ = 0;
  std::string pending_;
  std::string writeError_;  // why the output stopped reaching the spool file; empty while it does
  JobResult result_;
  int totalPages_ = 0;
  bool manualDuplex_ = false;   // asked for, or forced by the media (the job settings record says)
  bool backsFromLast_ = true;   // the second manual-duplex pass prints from the last sheet
  int sectionsWritten_ = 0;     // "%%Page:" sections of the output
  int pagesWritten_ = 0;
};

}  // namespace qv::host::detail
