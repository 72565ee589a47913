// Printer definitions in JSON: one printer with its driver, port, forms, paper and media lists,
// printer data, and optionally registry values, jobs and files of its driver folder.
// examples/qv-c4550.json is a complete one; examples/README.md describes the format for users.
//
// {
//   "format": 1,                               optional; the only format so far
//   "printer": {                               required
//     "name": "QV C4550 PS",                   required; no '\' or ','
//     "driver": "QV C4550 PS",                 optional; default driver.name (required if no driver)
//     "port": "IP_192.168.1.50",               optional; default port.name
//     "server", "shareName", "comment", "location", "sepFile", "parameters": strings, default ""
//     "printProcessor": "winprint", "datatype": "RAW",
//     "attributes": 576, "priority": 1, "defaultPriority", "startTime", "untilTime", "status":
//                                              integers 0..4294967295
//   },
//   "driver": {                                optional when the machine has the driver already
//     "name": required, "environment": "Windows x64", "version": 3,
//     "driverPath", "dataFile", "configFile", "helpFile", "monitorName", "defaultDatatype": strings,
//     "dependentFiles": [strings]              file names in C:\Windows\System32\spool\drivers\x64\3
//   },
//   "port": { "name": required, "monitor", "description": strings, "type": integer },
//   "forms": [ { "name": required, "flags": "builtin" | "user" | "printer" (default "builtin"),
//                "width", "height": required, thousandths of a millimetre, > 0,
//                "imageableArea": { "left", "top", "right", "bottom" }  default the whole sheet;
//                                 0 <= left < right <= width, 0 <= top < bottom <= height } ],
//   "papers":     [ { "id": 1..65535 (DMPAPER_*), "name": required } ],  for DeviceCapabilitiesW
//   "mediaTypes": [ { "id": 1..65535 (DMMEDIA_*), "name": required } ],
//   "printerData": [ { "key": "PrinterDriverData" (default; "PrinterDriverData\\BidiCache" ...),
//                      "name": required, "type": "REG_DWORD", "value": 1 } ],   see value_json.h
//   "registry": [ { "hive": "HKLM" | "HKCU" | "HKU" | "HKCR", "key": required, "name": required
//                   ("" is the key's default value), "type", "value", "volatile": false } ],
//   "jobs": [ { "id": 0 (next free), "document", "userName", "machineName", "notifyName",
//               "datatype", "printProcessor", "parameters", "driverName", "statusText": strings,
//               "status", "priority", "position", "startTime", "untilTime", "totalPages", "size",
//               "time", "pagesPrinted": integers,
//               "submitted": "YYYY-MM-DD hh:mm:ss.mmm" (UTC; default now) } ],   jobs of this printer
//   "files": { "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVDRV.INI": "text content", ... },
//   "accounts": [ { "name": required, "domain": required, "sid": required ("S-1-5-21-..."),
//                   "kind": "user" (default) | "group" | "alias" | "wellKnownGroup",
//                   "memberOf": [ SIDs of groups of this definition ] } ]
//                                              users and groups that LookupAccountSidW and the
//                                              directory service (WinNT://DOMAIN/user) answer
// }
//
// Unknown fields anywhere are refused (a misspelt field would otherwise be silently dropped).
// Integers must be JSON integers (not 1.0, not "1", not true).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/value_json.h"

namespace qv::machine {

struct PrinterDataEntry {
  std::u16string key;  // below the printer's key; never empty
  std::u16string name;
  RegistryValue value;
};

struct RegistryEntry {
  Hive hive = Hive::LocalMachine;
  std::u16string key;
  std::u16string name;
  RegistryValue value;
  bool isVolatile = false;
};

struct FileEntry {
  std::u16string path;  // normalised Windows path on drive C
  std::string text;
  std::string field;  // where the definition gives it (files["C:\\..."]), for messages
};

// A definition that has passed every check; papers and media types are in printer.
struct PrinterDefinition {
  Printer printer;
  std::optional<Driver> driver;
  std::optional<Port> port;
  std::vector<Form> forms;
  std::vector<PrinterDataEntry> printerData;
  std::vector<RegistryEntry> registry;
  std::vector<Job> jobs;  // printer and driverName filled in
  std::vector<FileEntry> files;
  std::vector<User> accounts;
};

// The content of a file that a definition names instead of giving its text ("files" entry
// {"from": "NAME"}): nullopt with a reason in error when it cannot be had.
using DefinitionFileSource = std::function<std::optional<std::string>(const std::string& name, std::string& error)>;

// A source that reads NAME relative to the folder of the definition file. NAME must be a
// relative path that stays inside that folder (no "..", not absolute).
QV_PLATFORM_API DefinitionFileSource FilesBeside(const std::filesystem::path& definitionFile);

// Reads and checks a whole definition. Throws InputError listing every problem found (invalid
// JSON with its line and column; otherwise each problem with the field's JSON path). A "files"
// entry is the file's text, or {"from": "NAME"} read through source (without a source such an
// entry is a problem).
QV_PLATFORM_API PrinterDefinition ParsePrinterDefinition(std::string_view jsonText,
                                                         const DefinitionFileSource& source = {});

struct ImportSummary {
  std::u16string printer, driver, port;
  bool replacedPrinter = false;
  std::size_t forms = 0, papers = 0, mediaTypes = 0, printerData = 0, registry = 0, jobs = 0, files = 0,
              accounts = 0;
};

// Writes a checked definition into the machine, all or nothing: one transaction for machine.db,
// and files written last and put back as they were if anything fails. A printer of that name
// is replaced together with its registry key, so the printer data afterwards is exactly the
// definition's. Throws InputError when the definition does not fit the machine (a printer
// without a known driver, a lasting key below a volatile one), MachineError otherwise.
QV_PLATFORM_API ImportSummary ImportPrinterDefinition(Machine& machine, const PrinterDefinition& definition);

// What an import did, in lines for people ("added printer ...").
QV_PLATFORM_API std::string DescribeImport(const ImportSummary& summary);

}  // namespace qv::machine
