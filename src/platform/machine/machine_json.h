// A machine as JSON for people and scripts (qvmachine show), and printer data addressed the way
// the command line writes it.
//
// ShowMachine answers
//   { "settings": { "computer_name": "QVHOST", ..., "time_zone": {...} },
//     "forms": [ { "name", "flags", "width", "height", "imageableArea": {...} } ],
//     "printers": [ { "printer": {...}, "driver": {...}, "port": {...}, "papers": [...],
//                     "mediaTypes": [...], "devModeSize": 0, "printerData": [...] } ] }
// with the field names of a printer definition (printer_json.h), so that a printer shown can be
// copied into a definition (devModeSize, the bytes of the printer's default DEVMODEW, is not
// part of one). "printerData" (every value below the printer's registry key, in
// key order, values in the order they were set) is given only when one printer is asked for.
// Output is repeatable: it holds nothing of the host (paths, times of day).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/machine/machine.h"
#include "platform/machine/value_json.h"

namespace qv::machine {

// The whole machine, or with printer only that printer and its data. An unknown printer throws
// InputError; a damaged machine MachineError.
QV_PLATFORM_API std::string ShowMachine(Machine& machine, std::optional<std::u16string_view> printer = std::nullopt);

// "[KEY\]NAME": the last backslash separates the key below the printer's key from the value's
// name; without one (or with an empty key) the key is "PrinterDriverData". An empty name throws
// InputError.
struct DataPath {
  std::u16string key;
  std::u16string name;
};
QV_PLATFORM_API DataPath ParseDataPath(std::u16string_view text);

// Printer data by path. Unknown printers and (for Get) missing values throw InputError.
QV_PLATFORM_API void SetPrinterDataAt(Machine& machine, std::u16string_view printer, std::u16string_view path,
                                      const RegistryValue& value);
QV_PLATFORM_API RegistryValue PrinterDataAt(Machine& machine, std::u16string_view printer, std::u16string_view path);

}  // namespace qv::machine
