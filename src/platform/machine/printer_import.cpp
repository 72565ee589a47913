// Writing a checked printer definition into a machine (the reading is in printer_json.cpp).
#include <optional>
#include <set>
#include <utility>

#include "platform/machine/printer_json.h"
#include "platform/machine/registry_store.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace qv::machine {

using text::ToUtf8;

namespace {

// Files cannot join the database transaction, so the ones an import overwrites are kept and put
// back (or removed again) unless the import completes.
class FileUndo {
 public:
  explicit FileUndo(Machine& machine) : machine_(machine) {}
  FileUndo(const FileUndo&) = delete;
  FileUndo& operator=(const FileUndo&) = delete;
  ~FileUndo() {
    if (done_) return;
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      try {
        if (it->before) {
          machine_.WriteFile(it->path, *it->before);
        } else {
          machine_.RemoveFile(it->path);
        }
      } catch (const std::exception&) {
        // Best effort: the import is failing already and reports why.
      }
    }
  }

  void Write(const FileEntry& file) {
    saved_.push_back({file.path, machine_.ReadFile(file.path)});
    machine_.WriteTextFile(file.path, file.text);
  }
  void Keep() { done_ = true; }

 private:
  struct Saved {
    std::u16string path;
    std::optional<std::vector<BYTE>> before;
  };
  Machine& machine_;
  std::vector<Saved> saved_;
  bool done_ = false;
};

std::optional<std::u16string> StoredPrinterName(Db& db, std::u16string_view name) {
  auto q = db.Prepare("SELECT name FROM printers WHERE name_upper = ?");
  q.Bind(1, text::ToUtf8(text::ToUpper(name)));
  if (!q.Step()) return std::nullopt;
  return text::FromUtf8(q.Text(0));
}

// Problems that only the machine shows: a file entry naming a folder, or a path through a
// file; a job id that a job of another printer holds (it would be replaced).
void CheckAgainstMachine(Machine& machine, const PrinterDefinition& def) {
  std::vector<std::string> problems;
  const std::filesystem::path driveC = machine.DriveC();
  for (const auto& file : def.files) {
    auto host = machine.HostPath(file.path);
    if (!host) continue;  // writing it reports why
    std::error_code ec;
    if (std::filesystem::is_directory(*host, ec)) {
      problems.push_back(file.field + ": is a folder of the machine; name a file");
      continue;
    }
    for (auto folder = host->parent_path(); folder != driveC && folder.has_relative_path(); folder = folder.parent_path()) {
      if (std::filesystem::exists(folder, ec) && !std::filesystem::is_directory(folder, ec)) {
        problems.push_back(file.field + ": a part of the path is a file, not a folder");
        break;
      }
    }
  }
  const std::string printerUpper = text::ToUtf8(text::ToUpper(def.printer.name));
  for (std::size_t i = 0; i < def.jobs.size(); ++i) {
    if (def.jobs[i].id == 0) continue;
    auto q = machine.Database().Prepare("SELECT printer_upper FROM jobs WHERE id = ?");
    q.Bind(1, def.jobs[i].id);
    if (q.Step() && q.Text(0) != printerUpper) {
      auto owner = StoredPrinterName(machine.Database(), text::FromUtf8(q.Text(0)));
      problems.push_back("jobs[" + std::to_string(i) + "].id: job " + std::to_string(def.jobs[i].id) +
                         " belongs to printer \"" + (owner ? ToUtf8(*owner) : q.Text(0)) +
                         "\" on the machine; give another id, or 0 for the next free one");
    }
  }
  if (!problems.empty()) throw InputError(std::move(problems));
}

// A key path as the registry compares it: parts upper-cased, joined by single backslashes.
std::u16string UpperKeyPath(std::u16string_view path) {
  std::u16string out;
  for (auto part : regstore::SplitPath(path)) out += (out.empty() ? u"" : u"\\") + text::ToUpper(part);
  return out;
}

bool DriverKnown(Db& db, std::u16string_view name) {
  auto q = db.Prepare("SELECT 1 FROM drivers WHERE name_upper = ?");
  q.Bind(1, text::ToUtf8(text::ToUpper(name)));
  return q.Step();
}

}  // namespace

ImportSummary ImportPrinterDefinition(Machine& machine, const PrinterDefinition& def) {
  Db& db = machine.Database();
  ImportSummary summary;
  FileUndo files(machine);
  Db::Transaction tx(db);

  if (!def.driver && !DriverKnown(db, def.printer.driver))
    throw InputError({"printer.driver: the machine has no driver \"" + ToUtf8(def.printer.driver) +
                      "\"; add a \"driver\" section"});
  CheckAgainstMachine(machine, def);
  if (auto existing = StoredPrinterName(db, def.printer.name)) {
    machine.DeleteRegistryKey(Hive::LocalMachine, PrinterKeyPath(*existing));
    summary.replacedPrinter = true;
  }
  if (def.driver) machine.AddDriver(*def.driver);
  if (def.port) machine.AddPort(*def.port);
  for (const auto& form : def.forms) machine.AddForm(form);
  machine.AddPrinter(def.printer);
  for (const auto& d : def.printerData) machine.SetPrinterData(def.printer.name, d.key, d.name, d.value.type, d.value.data);
  // Volatile keys first, each parent made lasting unless the definition declares it volatile
  // itself (a key below a volatile one is volatile too); then every value. So a volatile key
  // never turns the keys above it volatile, and lasting keys can still be made beside it.
  std::set<std::pair<Hive, std::u16string>> declaredVolatile;
  for (const auto& r : def.registry)
    if (r.isVolatile) declaredVolatile.insert({r.hive, UpperKeyPath(r.key)});
  auto refused = [](std::size_t i, const MachineError& e) {
    // The only refusal that depends on the input: a lasting key below a volatile one.
    if (!std::string_view(e.what()).starts_with("cannot make a lasting key")) throw;
    throw InputError({"registry[" + std::to_string(i) + "].key: " + e.what()});
  };
  for (std::size_t i = 0; i < def.registry.size(); ++i) {
    const auto& r = def.registry[i];
    if (!r.isVolatile) continue;
    try {
      std::u16string prefix;
      bool belowVolatile = false;
      for (auto part : regstore::SplitPath(r.key)) {
        prefix += (prefix.empty() ? u"" : u"\\") + std::u16string(part);
        belowVolatile = belowVolatile || declaredVolatile.count({r.hive, UpperKeyPath(prefix)}) > 0;
        machine.CreateRegistryKey(r.hive, prefix, belowVolatile);
      }
    } catch (const MachineError& e) {
      refused(i, e);
    }
  }
  for (std::size_t i = 0; i < def.registry.size(); ++i) {
    const auto& r = def.registry[i];
    try {
      machine.SetRegistryValue(r.hive, r.key, r.name, r.value.type, r.value.data);
    } catch (const MachineError& e) {
      refused(i, e);
    }
  }
  for (const auto& job : def.jobs) machine.AddJob(job);
  for (const auto& account : def.accounts) machine.AddUser(account);
  for (const auto& file : def.files) files.Write(file);
  tx.Commit();
  files.Keep();

  summary.printer = def.printer.name;
  summary.driver = def.printer.driver;
  summary.port = def.printer.port;
  summary.forms = def.forms.size();
  summary.papers = def.printer.papers.size();
  summary.mediaTypes = def.printer.mediaTypes.size();
  summary.printerData = def.printerData.size();
  summary.registry = def.registry.size();
  summary.jobs = def.jobs.size();
  summary.files = def.files.size();
  summary.accounts = def.accounts.size();
  return summary;
}

std::string DescribeImport(const ImportSummary& s) {
  auto count = [](std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
  };
  std::string out = std::string(s.replacedPrinter ? "replaced" : "added") + " printer \"" + ToUtf8(s.printer) +
                    "\" (driver \"" + ToUtf8(s.driver) + "\", port \"" + ToUtf8(s.port) + "\")\n";
  out += "added " + count(s.forms, "form", "forms") + ", " + count(s.papers, "paper", "papers") + ", " +
         count(s.mediaTypes, "media type", "media types") + "\n";
  out += "added " + count(s.printerData, "printer data value", "printer data values") + ", " +
         count(s.registry, "registry value", "registry values") + ", " + count(s.jobs, "job", "jobs") + ", " +
         count(s.files, "file", "files") + "\n";
  if (s.accounts > 0) out += "added " + count(s.accounts, "account", "accounts") + "\n";
  return out;
}

}  // namespace qv::machine
