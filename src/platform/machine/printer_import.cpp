// Writing a checked printer definition into a machine (the reading is in printer_json.cpp).
#include <optional>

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
  if (auto existing = StoredPrinterName(db, def.printer.name)) {
    machine.DeleteRegistryKey(Hive::LocalMachine, PrinterKeyPath(*existing));
    summary.replacedPrinter = true;
  }
  if (def.driver) machine.AddDriver(*def.driver);
  if (def.port) machine.AddPort(*def.port);
  for (const auto& form : def.forms) machine.AddForm(form);
  machine.AddPrinter(def.printer);
  for (const auto& d : def.printerData) machine.SetPrinterData(def.printer.name, d.key, d.name, d.value.type, d.value.data);
  for (std::size_t i = 0; i < def.registry.size(); ++i) {
    const auto& r = def.registry[i];
    try {
      if (r.isVolatile) machine.CreateRegistryKey(r.hive, r.key, true);
      machine.SetRegistryValue(r.hive, r.key, r.name, r.value.type, r.value.data);
    } catch (const MachineError& e) {
      // The only refusal that depends on the input: a lasting key below a volatile one.
      if (!std::string_view(e.what()).starts_with("cannot make a lasting key")) throw;
      throw InputError({"registry[" + std::to_string(i) + "].key: " + e.what()});
    }
  }
  for (const auto& job : def.jobs) machine.AddJob(job);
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
  return out;
}

}  // namespace qv::machine
