#include "server/system_machine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "host/driver_files.h"
#include "host/interruption.h"
#include "host/print_job.h"
#include "platform/machine/current.h"
#include "platform/machine/db.h"
#include "platform/machine/printer_json.h"
#include "platform/machine/tool_machine.h"
#include "platform/spooler/spooler.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace qv::server {

namespace fs = std::filesystem;
using qv::machine::MachineError;

namespace {

constexpr const char* kDriverFolder = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";

// FNV-1a, 64 bits: a stamp that changes with any byte of the PPD (not a defence: only the
// administrator can change a queue's PPD).
std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash = 0xcbf29ce484222325ULL) {
  for (const unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string Hex(std::uint64_t value, int digits) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return std::string(text + 16 - digits);
}

// The sample printer's definition made into the queue's: the printer and its own driver take
// the queue's name, the driver's data file is the queue's PPD; the sample's example jobs are
// left out (their ids would meet another queue's).
qv::machine::PrinterDefinition QueueDefinition(const Queue& queue) {
  nlohmann::json definition = nlohmann::json::parse(qv::machine::SamplePrinterDefinition());
  const std::string ppdName = PpdFileName(queue.name);
  definition["printer"]["name"] = queue.name;
  definition["printer"]["shareName"] = queue.name;
  definition["printer"]["comment"] = queue.info;
  definition["printer"]["location"] = queue.location;
  definition["driver"]["name"] = queue.name;
  definition["driver"]["dataFile"] = ppdName;
  definition.erase("jobs");
  auto& files = definition["files"];
  for (auto it = files.begin(); it != files.end();) {
    if (it.value().is_object()) it = files.erase(it);  // the sample's PPD, named by file
    else ++it;
  }
  files[std::string(kDriverFolder) + ppdName] = {{"from", "queue.ppd"}};
  const std::string text = definition.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  return qv::machine::ParsePrinterDefinition(text, [&](const std::string& name, std::string& error) -> std::optional<std::string> {
    if (name == "queue.ppd") return queue.ppd;
    error = "is not the queue's PPD";
    return std::nullopt;
  });
}

bool PrinterExists(const std::string& name) {
  HANDLE handle = nullptr;
  const std::u16string wide = qv::text::FromUtf8(name);
  if (!OpenPrinterW(wide.c_str(), &handle, nullptr)) return false;
  ClosePrinter(handle);
  return true;
}

}  // namespace

fs::path SystemMachineFolder() {
  if (const char* folder = std::getenv("QV_SYSTEM_MACHINE"); folder != nullptr && *folder != 0) return folder;
  return kDefaultSystemMachine;
}

std::string PpdFileName(const std::string& queue) {
  std::string name = "CUPS_";
  for (const char c : queue) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    name += plain ? c : '_';
    if (name.size() >= 5 + 64) break;
  }
  return name + "_" + Hex(Fnv1a(queue), 8) + ".PPD";
}

void MakeSystemMachineFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    throw MachineError("cannot create the system machine's folder " + folder.string() + ": " + error.message() +
                       " (make it and give it to the user CUPS runs filters as)");
  }
}

MachineLock::MachineLock(const fs::path& folder) {
  const fs::path file = folder / "qvfilter.lock";
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) throw MachineError("cannot open " + file.string() + ": " + std::strerror(errno));
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      throw MachineError("cannot lock " + file.string() + ": " + std::strerror(errno));
    }
    if (qv::host::InterruptionSignal() != 0) {  // a cancelled job stops waiting for its turn
      ::close(fd_);
      qv::host::ThrowIfInterrupted();
    }
  }
}

MachineLock::~MachineLock() { ::close(fd_); }

std::shared_ptr<qv::machine::Machine> PrepareSystemMachine(const fs::path& folder, const Queue& queue,
                                                           const fs::path& driverFiles) {
  std::shared_ptr<qv::machine::Machine> machine = fs::exists(folder / "machine.db")
                                                      ? qv::machine::Machine::Open(folder)
                                                      : qv::machine::Machine::Create(folder);
  qv::machine::UseMachine(machine);
  qv::host::InstallDriverFiles(*machine, driverFiles);

  const std::string stampName = "cups_queue_ppd:" + queue.name;
  const std::string stamp =
      Hex(Fnv1a(queue.ppd, Fnv1a(qv::machine::SamplePrinterDefinition())), 16) + ":" + std::to_string(queue.ppd.size());
  if (machine->Setting(stampName) != stamp || !PrinterExists(queue.name)) {
    qv::machine::ImportPrinterDefinition(*machine, QueueDefinition(queue));
    machine->SetSetting(stampName, stamp);
  }

  std::vector<DWORD> leftovers;
  {
    auto& db = machine->Database();
    auto dbLock = db.Lock();
    auto q = db.Prepare("SELECT id FROM jobs WHERE printer_upper = ?");
    q.Bind(1, qv::text::ToUtf8(qv::text::ToUpper(qv::text::FromUtf8(queue.name))));
    while (q.Step()) leftovers.push_back(static_cast<DWORD>(q.Int(0)));
  }
  for (const DWORD id : leftovers) RemoveSpooledJob(*machine, id);
  // The jobs of other queues whose filter was killed half way (their queues may be idle now).
  machine->RemoveOrphanedJobs();
  return machine;
}

std::function<void(std::string_view)> DescriptorOutput(int fd, std::uint64_t& sent) {
  return [fd, &sent](std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) {
        qv::host::ThrowIfInterrupted();
        continue;
      }
      if (n <= 0) throw qv::host::JobError(1, std::string("cannot send the job: ") + std::strerror(n < 0 ? errno : EIO));
      bytes.remove_prefix(static_cast<std::size_t>(n));
      sent += static_cast<std::uint64_t>(n);
    }
  };
}

void RemoveSpooledJob(qv::machine::Machine& machine, DWORD jobId) { machine.RemoveJob(jobId); }

}  // namespace qv::server
