// The work of the qvdevmode support tool on bytes in memory: reading a device-mode file in either
// form, showing it as JSON, making default records, packing JSON and converting older layouts.
// Every function throws DevModeInputError with a message that says what is wrong and where;
// the tool turns it into exit code 2. The defaults read the current machine (user, country).
#pragma once

#include <nlohmann/json.hpp>

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ddk/devmode.h"
#include "platform/win/types.h"

namespace qv::devmode {

class DevModeInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LoadedDevMode {
  bool stored = false;             // the file held the stored form
  std::vector<BYTE> expanded;      // the expanded record, of the length it expands to
};

// A stored form (exactly 5096 bytes) or an expanded record (the whole file).
LoadedDevMode LoadDevMode(std::span<const BYTE> file);

// Every field by name, with "form": "stored" or "expanded". A record that is not 14000 bytes
// long (an older layout) shows its header, its length and the converter that reads it.
nlohmann::ordered_json ShowDevMode(const LoadedDevMode& record);
// One field (or "form"); throws for an unknown name or a record without that field.
nlohmann::ordered_json ShowField(const LoadedDevMode& record, const std::string& name);

// The stored form of a default record for the public device mode.
std::vector<BYTE> DefaultDevMode(const DEVMODEW& publicDM);

// Defaults with the JSON fields applied ("form" is accepted and ignored), in stored form or, with
// expanded, as the 14000-byte record. The record must keep the expanded signature and the
// current version (the fields are those of the current layout) and fit into the stored form.
std::vector<BYTE> PackDevMode(const nlohmann::json& fields, const DEVMODEW& publicDM, bool expanded);

// An older layout converted onto a default record, in stored form.
std::vector<BYTE> ConvertDevMode(const LoadedDevMode& record, const DEVMODEW& publicDM);

struct MergedDevMode {
  std::vector<BYTE> stored;  // the stored form the operation wrote
  DEVMODEW publicOut{};      // the output public device mode after the operation
  std::string fallback;      // why the driver made a default record of file; empty when it used it
};

// Runs the core driver's OEMDM_MERGE (OEMDM_CONVERT with convert) of file on the printer of the
// current machine, as the current process: the input and output public device modes both start
// as publicDM. file is a stored form (handed over as it is, as the core driver would, even when
// it does not expand: the operation then makes a default record) or a 14000-byte expanded
// record (stored first). Every side effect of the operation lands on the machine. A record the
// driver cannot use gives a default record, as in the driver, and says why in fallback.
MergedDevMode MergeDevMode(std::span<const BYTE> file, const std::u16string& printer, const DEVMODEW& publicDM,
                           bool convert);
// Throws unless the printer is on the current machine.
void RequirePrinter(const std::u16string& printer);
// The public device mode as JSON, by its field names.
nlohmann::ordered_json PublicDevModeToJson(const DEVMODEW& publicDM);

}  // namespace qv::devmode
