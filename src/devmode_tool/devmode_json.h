// Records as JSON, field by field, for the support tool: numbers as numbers, texts as strings,
// opaque bytes as hex strings, the page rules as an array of objects. A text or float whose
// bytes a plain JSON value cannot give back exactly (units after the terminator, no terminator,
// ill-formed UTF-16, NaN) is written as {"hex": "..."} with the field's bytes, so that reading
// the JSON back reproduces the record byte for byte.
//
// The numbers that the job stream prints (wmFontSize, wmPattern, scalePercent, scaleFactor;
// devmode/value_ranges.h) are refused as plain numbers outside their range, and a float
// field is refused when it is not finite, so that qvdevmode, qvprint --set and the CUPS filter's
// qv- options, which all apply fields here, cannot make a record that prints PostScript the
// printer fails on. A record that holds such a value anyway shows it as {"hex": "..."}.
#pragma once

#include <nlohmann/json.hpp>

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "devmode_tool/devmode_fields.h"
#include "devmode/oem_devmode.h"

namespace qv::devmode {

// A field that cannot be applied; the message names the field and what is wrong.
class FieldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One field of a record (which holds at least f.offset + f.size bytes).
nlohmann::ordered_json FieldToJson(const BYTE* record, const FieldInfo& f);
// Every field of the table, in order.
nlohmann::ordered_json FieldsToJson(const BYTE* record, std::span<const FieldInfo> fields);

// Writes one field from its JSON value; throws FieldError (value of the wrong kind, number out
// of the field's range or not finite, text longer than the field, hex of the wrong length).
void ApplyField(const nlohmann::json& value, const FieldInfo& f, BYTE* record);
// Applies every member of a JSON object; a member that names no field throws FieldError unless
// it is one of ignored.
void ApplyFields(const nlohmann::json& object, std::span<const FieldInfo> fields, BYTE* record,
                 std::span<const std::string_view> ignored = {});

inline nlohmann::ordered_json RecordToJson(const OEMDevMode& r) {
  return FieldsToJson(reinterpret_cast<const BYTE*>(&r), OEMDevModeFields());
}

}  // namespace qv::devmode
