#include "platform/machine/machine_json.h"

#include <nlohmann/json.hpp>

#include "platform/machine/registry_names.h"
#include "platform/machine/registry_store.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace qv::machine {

using json = nlohmann::ordered_json;
using text::FromUtf8;
using text::ToUtf8;

namespace {

std::string UpperUtf8(std::u16string_view s) { return ToUtf8(text::ToUpper(s)); }

json Settings(Db& db) {
  json out = json::object();
  auto q = db.Prepare("SELECT name, value FROM settings ORDER BY name");
  while (q.Step()) {
    std::string name = q.Text(0), value = q.Text(1);
    // The time zone is kept as JSON; show it as such rather than as an escaped string.
    json parsed = name == "time_zone" ? json::parse(value, nullptr, false) : json();
    out[name] = parsed.is_discarded() || parsed.is_null() ? json(value) : parsed;
  }
  return out;
}

const char* FormFlagName(std::int64_t flags) {
  switch (flags) {
    case 0: return "user";
    case 1: return "builtin";
    case 2: return "printer";
  }
  return "unknown";
}

json Forms(Db& db) {
  json out = json::array();
  auto q = db.Prepare("SELECT name, flags, width, height, left_, top, right_, bottom FROM forms ORDER BY seq");
  while (q.Step())
    out.push_back({{"name", q.Text(0)},
                   {"flags", FormFlagName(q.Int(1))},
                   {"width", q.Int(2)},
                   {"height", q.Int(3)},
                   {"imageableArea", {{"left", q.Int(4)}, {"top", q.Int(5)}, {"right", q.Int(6)}, {"bottom", q.Int(7)}}}});
  return out;
}

json DriverOf(Db& db, const std::string& name) {
  // The x64 driver when the machine holds it for several environments.
  auto q = db.Prepare(
      "SELECT name, environment, version, driver_path, data_file, config_file, help_file, dependent_files, "
      "monitor_name, default_datatype FROM drivers WHERE name_upper = ? "
      "ORDER BY environment <> 'Windows x64', environment LIMIT 1");
  q.Bind(1, text::ToUpperUtf8(name));
  if (!q.Step()) return nullptr;
  json deps = json::array();
  std::string list = q.Text(7);
  for (std::size_t start = 0; start < list.size();) {
    std::size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) deps.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return {{"name", q.Text(0)},       {"environment", q.Text(1)}, {"version", q.Int(2)},
          {"driverPath", q.Text(3)}, {"dataFile", q.Text(4)},    {"configFile", q.Text(5)},
          {"helpFile", q.Text(6)},   {"dependentFiles", deps},   {"monitorName", q.Text(8)},
          {"defaultDatatype", q.Text(9)}};
}

json PortOf(Db& db, const std::string& name) {
  auto q = db.Prepare("SELECT name, monitor, description, type FROM ports WHERE name_upper = ?");
  q.Bind(1, text::ToUpperUtf8(name));
  if (!q.Step()) return nullptr;
  return {{"name", q.Text(0)}, {"monitor", q.Text(1)}, {"description", q.Text(2)}, {"type", q.Int(3)}};
}

json PaperList(Db& db, const std::string& printerUpper, const char* kind) {
  json out = json::array();
  auto q = db.Prepare("SELECT id, name FROM printer_papers WHERE printer_upper = ? AND kind = ? ORDER BY idx");
  q.Bind(1, printerUpper).Bind(2, std::string_view(kind));
  while (q.Step()) out.push_back({{"id", q.Int(0)}, {"name", q.Text(1)}});
  return out;
}

// Every value below key, depth first; keys are named relative to the printer's key.
void CollectData(Db& db, regstore::KeyId key, const std::u16string& relPath, json& out) {
  for (DWORD i = 0;; ++i) {
    auto v = regstore::ValueAt(db, key, i);
    if (!v) break;
    json entry = {{"key", ToUtf8(relPath)}, {"name", ToUtf8(v->name)}};
    entry.update(detail::DecodeValue(v->value));
    out.push_back(std::move(entry));
  }
  for (const auto& sub : regstore::SubKeys(db, key))
    CollectData(db, sub.id, relPath.empty() ? sub.name : relPath + u"\\" + sub.name, out);
}

json PrinterData(Db& db, const std::string& printerName) {
  json out = json::array();
  if (auto key = regstore::FindKey(db, regstore::LocalMachineRoot(db), PrinterKeyPath(FromUtf8(printerName))))
    CollectData(db, *key, u"", out);
  return out;
}

std::string StoredPrinterName(Db& db, std::u16string_view printer) {
  auto q = db.Prepare("SELECT name FROM printers WHERE name_upper = ?");
  q.Bind(1, UpperUtf8(printer));
  if (!q.Step())
    throw InputError({"no printer named \"" + ToUtf8(printer) + "\" in the machine; 'qvmachine show DIR' lists them"});
  return q.Text(0);
}

}  // namespace

std::string ShowMachine(Machine& machine, std::optional<std::u16string_view> printer) {
  Db& db = machine.Database();
  // One transaction, so that the picture is of one moment even while another process writes.
  Db::Transaction tx(db);
  json out = {{"settings", Settings(db)}, {"forms", Forms(db)}, {"printers", json::array()}};
  std::optional<std::string> only;
  if (printer) only = text::ToUpperUtf8(StoredPrinterName(db, *printer));
  auto q = db.Prepare(
      "SELECT name_upper, name, server, share_name, port, driver, comment, location, sep_file, print_processor, "
      "datatype, parameters, attributes, priority, default_priority, start_time, until_time, status, "
      "IFNULL(LENGTH(dev_mode), 0) FROM printers ORDER BY seq");
  struct Row {
    std::string upper;
    json printer;
    std::int64_t devModeSize;
  };
  std::vector<Row> rows;
  while (q.Step()) {
    if (only && q.Text(0) != *only) continue;
    rows.push_back({q.Text(0),
                    {{"name", q.Text(1)},
                     {"server", q.Text(2)},
                     {"shareName", q.Text(3)},
                     {"port", q.Text(4)},
                     {"driver", q.Text(5)},
                     {"comment", q.Text(6)},
                     {"location", q.Text(7)},
                     {"sepFile", q.Text(8)},
                     {"printProcessor", q.Text(9)},
                     {"datatype", q.Text(10)},
                     {"parameters", q.Text(11)},
                     {"attributes", q.Int(12)},
                     {"priority", q.Int(13)},
                     {"defaultPriority", q.Int(14)},
                     {"startTime", q.Int(15)},
                     {"untilTime", q.Int(16)},
                     {"status", q.Int(17)}},
                    q.Int(18)});
  }
  for (auto& row : rows) {
    json entry = {{"printer", row.printer},
                  {"driver", DriverOf(db, row.printer["driver"])},
                  {"port", PortOf(db, row.printer["port"])},
                  {"papers", PaperList(db, row.upper, "paper")},
                  {"mediaTypes", PaperList(db, row.upper, "media")},
                  {"devModeSize", row.devModeSize}};
    if (only) entry["printerData"] = PrinterData(db, row.printer["name"]);
    out["printers"].push_back(std::move(entry));
  }
  tx.Commit();
  return detail::Dump(out) + "\n";
}

DataPath ParseDataPath(std::u16string_view text) {
  DataPath out;
  auto slash = text.rfind(u'\\');
  if (slash == std::u16string_view::npos) {
    out.name = text;
  } else {
    out.key = text.substr(0, slash);
    out.name = text.substr(slash + 1);
  }
  if (regstore::SplitPath(out.key).empty()) out.key = u"PrinterDriverData";
  if (out.name.empty())
    throw InputError({"\"" + ToUtf8(text) + "\" names no value; write [KEY\\]NAME, e.g. PrinterDriverData\\QVPassthrough"});
  if (!KeyPathNamesFit(out.key))
    throw InputError({"PATH: a key name holds at most " + std::to_string(kMaxKeyNameChars) + " characters"});
  if (!ValueNameFits(out.name))
    throw InputError({"PATH: a value name holds at most " + std::to_string(kMaxValueNameChars) + " characters"});
  return out;
}

void SetPrinterDataAt(Machine& machine, std::u16string_view printer, std::u16string_view path,
                      const RegistryValue& value) {
  DataPath where = ParseDataPath(path);
  Db::Transaction tx(machine.Database());
  StoredPrinterName(machine.Database(), printer);
  machine.SetPrinterData(printer, where.key, where.name, value.type, value.data);
  tx.Commit();
}

RegistryValue PrinterDataAt(Machine& machine, std::u16string_view printer, std::u16string_view path) {
  DataPath where = ParseDataPath(path);
  Db::Transaction tx(machine.Database());
  auto stored = FromUtf8(StoredPrinterName(machine.Database(), printer));
  auto value = machine.PrinterData(stored, where.key, where.name);
  tx.Commit();
  if (!value)
    throw InputError({"printer \"" + ToUtf8(stored) + "\" has no value \"" + ToUtf8(where.name) + "\" in key \"" +
                      ToUtf8(where.key) + "\""});
  return *value;
}

}  // namespace qv::machine
