#include "devmode_tool/devmode_json.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "devmode/value_ranges.h"
#include "platform/text/utf.h"

namespace qv::devmode {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

template <typename T>
T Read(const BYTE* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Write(BYTE* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

std::string Hex(const BYTE* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

ordered_json HexObject(const BYTE* p, std::size_t n) { return ordered_json{{"hex", Hex(p, n)}}; }

[[noreturn]] void Throw(const std::string& path, const std::string& what) { throw FieldError("field " + path + ": " + what); }

void PutHex(const std::string& path, const std::string& hex, BYTE* p, std::size_t n) {
  if (hex.size() != n * 2) {
    Throw(path, "hex text of " + std::to_string(hex.size()) + " digits, expected " + std::to_string(n * 2));
  }
  auto digit = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    Throw(path, "hex text holds '" + std::string(1, c) + "'");
  };
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<BYTE>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
}

// A text field as a JSON string when the string gives back its exact bytes.
ordered_json WideTextToJson(const BYTE* p, std::size_t units, bool terminated) {
  std::u16string text(units, u'\0');
  std::memcpy(text.data(), p, units * 2);
  const std::size_t end = text.find(u'\0');
  const bool clean = (end != std::u16string::npos || !terminated) &&
                     (end == std::u16string::npos || text.find_first_not_of(u'\0', end) == std::u16string::npos);
  if (end != std::u16string::npos) text.resize(end);
  const std::string utf8 = qv::text::ToUtf8(text);
  if (!clean || qv::text::FromUtf8(utf8) != text) return HexObject(p, units * 2);
  return utf8;
}

ordered_json NarrowTextToJson(const BYTE* p, std::size_t bytes) {
  std::string text(reinterpret_cast<const char*>(p), bytes);
  const std::size_t end = text.find('\0');
  if (end == std::string::npos || text.find_first_not_of('\0', end) != std::string::npos) return HexObject(p, bytes);
  text.resize(end);
  if (qv::text::ToUtf8(qv::text::FromUtf8(text)) != text) return HexObject(p, bytes);
  return text;
}

// The fields whose numbers the job stream prints, with the range in which they print usefully
// (value_ranges.h; wmPattern's are the screens there are, a higher index prints none). A value
// outside is refused; a record that holds one is shown as hex.
struct FieldRange {
  std::string_view name;
  DWORD offset;
  double min, max;
  std::string_view unit;
};
constexpr FieldRange kFieldRanges[] = {
    {"wmFontSize", offsetof(OEMDevMode, wmFontSize), kWatermarkFontSizeMin, kWatermarkFontSizeMax, " points"},
    {"wmPattern", offsetof(OEMDevMode, wmPattern), 0, 8, ""},
    {"scalePercent", offsetof(OEMDevMode, scalePercent), kScalePercentMin, kScalePercentMax, " per cent"},
    {"scaleFactor", offsetof(OEMDevMode, scaleFactor), kScaleFactorMin, kScaleFactorMax, ""},
};

const FieldRange* RangeOf(const FieldInfo& f) {
  for (const FieldRange& r : kFieldRanges) {
    if (r.name == f.name && r.offset == f.offset) return &r;
  }
  return nullptr;
}

std::string Decimal(double v) {
  std::string text = std::to_string(v);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

bool IsHexObject(const json& v) { return v.is_object() && v.size() == 1 && v.contains("hex") && v["hex"].is_string(); }

template <typename T>
void PutNumber(const std::string& path, const json& v, BYTE* p) {
  using L = std::numeric_limits<T>;
  const std::string range = "expected a whole number from " + std::to_string(L::min()) + " to " + std::to_string(L::max());
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(L::max())) Throw(path, range);
    Write<T>(p, static_cast<T>(n));
  } else if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < static_cast<std::int64_t>(L::min()) || n > static_cast<std::int64_t>(L::max())) Throw(path, range);
    Write<T>(p, static_cast<T>(n));
  } else {
    Throw(path, range);
  }
}

void PutWideText(const std::string& path, const json& v, BYTE* p, std::size_t units, bool terminated) {
  if (IsHexObject(v)) return PutHex(path, v["hex"].get<std::string>(), p, units * 2);
  if (!v.is_string()) Throw(path, "expected a text");
  const std::u16string text = qv::text::FromUtf8(v.get<std::string>());
  const std::size_t capacity = terminated ? units - 1 : units;
  if (text.find(u'\0') != std::u16string::npos) Throw(path, "the text holds a zero character");
  if (text.size() > capacity) {
    Throw(path, "text of " + std::to_string(text.size()) + " UTF-16 units is longer than the field (at most " +
                    std::to_string(capacity) + ")");
  }
  std::memset(p, 0, units * 2);
  std::memcpy(p, text.data(), text.size() * 2);
}

void PutNarrowText(const std::string& path, const json& v, BYTE* p, std::size_t bytes) {
  if (IsHexObject(v)) return PutHex(path, v["hex"].get<std::string>(), p, bytes);
  if (!v.is_string()) Throw(path, "expected a text");
  const std::string text = v.get<std::string>();
  if (text.find('\0') != std::string::npos) Throw(path, "the text holds a zero character");
  if (text.size() > bytes - 1) {
    Throw(path, "text of " + std::to_string(text.size()) + " bytes is longer than the field (at most " +
                    std::to_string(bytes - 1) + ")");
  }
  std::memset(p, 0, bytes);
  std::memcpy(p, text.data(), text.size());
}

const json& CheckArray(const std::string& path, const json& v, std::size_t count) {
  if (!v.is_array()) Throw(path, "expected an array of at most " + std::to_string(count) + " entries");
  if (v.size() > count) Throw(path, "array of " + std::to_string(v.size()) + " entries, at most " + std::to_string(count));
  return v;
}

void Apply(const std::string& path, const json& v, const FieldInfo& f, BYTE* record);

void ApplyObject(const std::string& prefix, const json& object, std::span<const FieldInfo> fields, BYTE* record,
                 std::span<const std::string_view> ignored) {
  if (!object.is_object()) throw FieldError((prefix.empty() ? std::string("the record") : "field " + prefix) + ": expected an object");
  for (const auto& [name, value] : object.items()) {
    bool skip = false;
    for (std::string_view i : ignored) skip = skip || name == i;
    if (skip) continue;
    const FieldInfo* f = FindField(fields, name);
    const std::string path = prefix.empty() ? name : prefix + "." + name;
    if (!f) throw FieldError("unknown field \"" + path + "\"");
    Apply(path, value, *f, record);
  }
}

// Throws unless a plain number lies in the field's range. The hex form stays the way to write
// any bytes at all (a damaged record shown and packed again).
void CheckRange(const std::string& path, const json& v, const FieldInfo& f) {
  const FieldRange* range = RangeOf(f);
  if (range == nullptr || !v.is_number()) return;
  const double n = v.get<double>();
  if (!(n >= range->min && n <= range->max)) {
    Throw(path, "expected a number from " + Decimal(range->min) + " to " + Decimal(range->max) +
                    std::string(range->unit));
  }
}

void Apply(const std::string& path, const json& v, const FieldInfo& f, BYTE* record) {
  BYTE* p = record + f.offset;
  if (IsHexObject(v) && f.kind != FieldKind::Text && f.kind != FieldKind::NarrowText) {
    return PutHex(path, v["hex"].get<std::string>(), p, f.size);
  }
  CheckRange(path, v, f);
  switch (f.kind) {
    case FieldKind::U32: return PutNumber<DWORD>(path, v, p);
    case FieldKind::I32: return PutNumber<LONG>(path, v, p);
    case FieldKind::U16: return PutNumber<WORD>(path, v, p);
    case FieldKind::I16: return PutNumber<SHORT>(path, v, p);
    case FieldKind::F32:
      // NaN fails the comparison as well as the infinities: neither is a number PostScript has.
      if (!v.is_number() || !(std::fabs(v.get<double>()) <= std::numeric_limits<FLOAT>::max())) {
        Throw(path, "expected a finite number within the range of a single-precision float");
      }
      return Write<FLOAT>(p, static_cast<FLOAT>(v.get<double>()));
    case FieldKind::Text: return PutWideText(path, v, p, f.units, f.terminated);
    case FieldKind::NarrowText: return PutNarrowText(path, v, p, f.units);
    case FieldKind::TextArray:
      CheckArray(path, v, f.count);
      for (std::size_t i = 0; i < v.size(); ++i) {
        PutWideText(path + "[" + std::to_string(i) + "]", v[i], p + i * f.units * 2, f.units, true);
      }
      return;
    case FieldKind::U32Array:
    case FieldKind::I32Array:
      CheckArray(path, v, f.count);
      for (std::size_t i = 0; i < v.size(); ++i) {
        const std::string at = path + "[" + std::to_string(i) + "]";
        if (f.kind == FieldKind::U32Array) PutNumber<DWORD>(at, v[i], p + i * 4);
        else PutNumber<LONG>(at, v[i], p + i * 4);
      }
      return;
    case FieldKind::Bytes:
      if (!v.is_string()) Throw(path, "expected a hex text of " + std::to_string(f.size * 2) + " digits");
      return PutHex(path, v.get<std::string>(), p, f.size);
    case FieldKind::PageRules:
      CheckArray(path, v, f.count);
      for (std::size_t i = 0; i < v.size(); ++i) {
        ApplyObject(path + "[" + std::to_string(i) + "]", v[i], PageRuleFields(), p + i * sizeof(PageRule), {});
      }
      return;
  }
}

}  // namespace

ordered_json FieldToJson(const BYTE* record, const FieldInfo& f) {
  const BYTE* p = record + f.offset;
  // A value that the plain form would refuse is shown in the form that packs it back.
  if (const FieldRange* range = RangeOf(f)) {
    double n = 0;
    switch (f.kind) {
      case FieldKind::U32: n = Read<DWORD>(p); break;
      case FieldKind::I32: n = Read<LONG>(p); break;
      case FieldKind::F32: n = Read<FLOAT>(p); break;
      default: n = range->min; break;
    }
    if (!(n >= range->min && n <= range->max)) return HexObject(p, f.size);
  }
  switch (f.kind) {
    case FieldKind::U32: return Read<DWORD>(p);
    case FieldKind::I32: return Read<LONG>(p);
    case FieldKind::U16: return Read<WORD>(p);
    case FieldKind::I16: return Read<SHORT>(p);
    case FieldKind::F32: {
      const FLOAT v = Read<FLOAT>(p);
      if (!std::isfinite(v)) return HexObject(p, 4);
      return static_cast<double>(v);
    }
    case FieldKind::Text: return WideTextToJson(p, f.units, f.terminated);
    case FieldKind::NarrowText: return NarrowTextToJson(p, f.units);
    case FieldKind::TextArray: {
      ordered_json a = ordered_json::array();
      for (DWORD i = 0; i < f.count; ++i) a.push_back(WideTextToJson(p + i * f.units * 2, f.units, true));
      return a;
    }
    case FieldKind::U32Array:
    case FieldKind::I32Array: {
      ordered_json a = ordered_json::array();
      for (DWORD i = 0; i < f.count; ++i) {
        if (f.kind == FieldKind::U32Array) a.push_back(Read<DWORD>(p + i * 4));
        else a.push_back(Read<LONG>(p + i * 4));
      }
      return a;
    }
    case FieldKind::Bytes: return Hex(p, f.size);
    case FieldKind::PageRules: {
      ordered_json a = ordered_json::array();
      for (DWORD i = 0; i < f.count; ++i) a.push_back(FieldsToJson(p + i * sizeof(PageRule), PageRuleFields()));
      return a;
    }
  }
  return nullptr;
}

ordered_json FieldsToJson(const BYTE* record, std::span<const FieldInfo> fields) {
  ordered_json out = ordered_json::object();
  for (const FieldInfo& f : fields) out[std::string(f.name)] = FieldToJson(record, f);
  return out;
}

void ApplyField(const json& value, const FieldInfo& f, BYTE* record) { Apply(std::string(f.name), value, f, record); }

void ApplyFields(const json& object, std::span<const FieldInfo> fields, BYTE* record,
                 std::span<const std::string_view> ignored) {
  ApplyObject("", object, fields, record, ignored);
}

}  // namespace qv::devmode
