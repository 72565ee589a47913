// The job's bytes on their way to the printer while the job is still being made: what the
// spooler has taken into the job's spool file is read back from there and handed to the
// destination (a file, a pipe, a device), so the printer starts on the first page while later
// pages are still being made. The spool file stays the job's record; the spooler writes it as
// it always does, and everything the plug-in sends (its own writes, a captured job sent again
// at the document's end) reaches the destination in the spool file's order.
//
// The end of a job is held back: once the host starts the document's trailer nothing more is
// handed on until the job has completed, so a job that fails part way never shows the
// destination its trailer or its closing UEL (a printer then discards what it received).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "host/dsc_input.h"
#include "platform/kernel/confined_open.h"

namespace qv::host {

// Takes the next block of the job; throws JobError when the destination takes no more.
using JobDestination = std::function<void(std::string_view)>;

class JobOutput {
 public:
  JobOutput() = default;
  explicit JobOutput(JobDestination destination) : destination_(std::move(destination)) {}

  // The job's spool file, read from its start; nothing is handed on before.
  void Open(qv::kernel::UniqueFd spool) { spool_ = std::move(spool); }
  bool streaming() const { return destination_ && spool_; }

  // Hands on what the spool file holds beyond what was handed on (nothing while held).
  void Forward();
  // Nothing more is handed on until Release.
  void Hold() { held_ = true; }
  // The job has completed: the rest of the spool file is handed on.
  void Release();
  // Bytes handed to the destination.
  std::uint64_t sent() const { return sent_; }

 private:
  JobDestination destination_;
  qv::kernel::UniqueFd spool_;
  std::unique_ptr<ReadBuffer> buffer_;  // made at the first sending
  std::uint64_t sent_ = 0;
  bool held_ = false;
};

}  // namespace qv::host
