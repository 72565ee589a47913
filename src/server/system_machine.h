// The system machine that serves the CUPS queues, or the printer application's printers: one
// folder (for the filter $QV_SYSTEM_MACHINE, else /var/spool/qv/machine; for the app a folder of
// its state) made on first use, in which each queue is a printer of the same name made from the
// queue's PPD, and the spooler jobs the filter or the app runs there. Both run one job of a
// printer at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/job_user.h"
#include "platform/machine/machine.h"
#include "platform/win/types.h"

namespace qv::server {

constexpr const char* kDefaultSystemMachine = "/var/spool/qv/machine";

// The folder of the system machine: $QV_SYSTEM_MACHINE, else kDefaultSystemMachine.
std::filesystem::path SystemMachineFolder();

struct Queue {
  std::string name;      // the CUPS queue ($PRINTER), the printer's name on the machine
  std::string ppd;       // the queue's PPD file's bytes ($PPD)
  std::string info;      // its description and location ($PRINTER_INFO, $PRINTER_LOCATION)
  std::string location;
};

// The system machine's folder, made on first use. Throws MachineError when it cannot be.
void MakeSystemMachineFolder(const std::filesystem::path& folder);

// An exclusive lock on the system machine (a file lock in its folder), which the filters of all
// queues take in turn to set the machine up and to start their jobs; held while it lives.
class MachineLock {
 public:
  explicit MachineLock(const std::filesystem::path& folder);
  ~MachineLock();
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

 private:
  int fd_ = -1;
};

// With the machine's lock held: opens the machine in folder (creating it on first use) and
// binds it as the process's current machine; installs the driver files (from driverFiles, or the
// build's when empty); imports
// the queue's printer when the machine lacks it or its PPD or the printer template has changed
// since (a stamp of both is kept in the machine's settings); removes jobs of that printer that a
// stopped filter left behind (CUPS runs one job of a queue at a time, so any job of it is such a
// leftover), and the jobs of any queue that a killed filter left spooling. Throws MachineError or
// InputError.
std::shared_ptr<qv::machine::Machine> PrepareSystemMachine(const std::filesystem::path& folder, const Queue& queue,
                                                           const std::filesystem::path& driverFiles);

// The CUPS job's user becomes the account the filter acts as for the whole job (the mapping of
// names and the account: host/job_user.h); the machine's own user stays as it is.
using qv::host::UseJobUser;

// A job's destination (JobRequest::output) that writes to the file descriptor (a filter's
// standard output) and counts into `sent`; a write that fails throws JobError(1) with the reason.
std::function<void(std::string_view)> DescriptorOutput(int fd, std::uint64_t& sent);

// Deletes the job's spool file and then its record (Machine::RemoveJob).
void RemoveSpooledJob(qv::machine::Machine& machine, DWORD jobId);

// The name of the queue's PPD in the machine's driver folder: its letters and digits and a hash
// of the whole name, so that no queue name can lead out of the folder or meet another's.
std::string PpdFileName(const std::string& queue);

}  // namespace qv::server
