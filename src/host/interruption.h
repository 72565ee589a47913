// Stopping a tool that is asked to stop (Ctrl-C, SIGTERM from CUPS cancelling a job or from a
// shutdown, SIGHUP when the terminal goes) without leaving anything behind.
//
// The handler only records the signal. The work stops at its next check (ThrowIfInterrupted:
// between pages, while Ghostscript runs, while a lock is awaited) and unwinds: the spooler job is
// aborted, temporary files are removed by their owners, a running Ghostscript is ended. Should
// the unwinding not be over within kInterruptionGraceSeconds, or a second signal come, the
// handler ends the running child and the process itself; what that leaves (a job still
// spooling, a temporary file) is swept at the next start (host/leftovers.h).
#pragma once

#include <sys/types.h>

#include <string>

#include "host/print_job.h"

namespace qv::host {

constexpr unsigned kInterruptionGraceSeconds = 3;

// The work was stopped by a signal. exitCode is 128 + the signal, as a shell reports it.
class Interrupted : public JobError {
 public:
  explicit Interrupted(int signalNumber);
  int signalNumber;
};

// Installs the handler for SIGINT, SIGTERM and SIGHUP (without SA_RESTART, so that a wait for
// a child's output or a lock returns to be checked) and ignores SIGXFSZ, so that a write past
// the file-size limit fails with EFBIG and is reported instead of ending the process silently,
// and SIGPIPE, so that a destination that goes away is a failed write that fails the job.
void HandleInterruptions();

// The signal that asked the process to stop; 0 when none has.
int InterruptionSignal();

// Throws Interrupted when a signal has asked the process to stop.
void ThrowIfInterrupted();

// The child process that a forced stop must end too (0: none); one at a time.
void SetInterruptibleChild(pid_t pid);

// The signal's name for messages ("SIGTERM").
std::string SignalName(int signalNumber);

}  // namespace qv::host
