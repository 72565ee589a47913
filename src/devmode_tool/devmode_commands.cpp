#include "devmode_tool/devmode_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/common.h"
#include "devmode/convert_devmode.h"
#include "devmode/defaults.h"
#include "devmode/older_layouts.h"
#include "devmode_tool/devmode_json.h"
#include "devmode_operations/devmode_operation.h"
#include "devmode_tool/public_devmode_json.h"
#include "devmode/devmode_zlib.h"
#include "devmode/record_bytes.h"
#include "platform/spooler/spooler.h"
#include "platform/text/utf.h"

namespace qv::devmode {

namespace {

std::string HexValue(DWORD v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

DWORD HeaderField(const std::vector<BYTE>& record, std::size_t offset) { return ReadDword(record.data(), offset); }

const char* ConverterName(DWORD version) {
  switch (version) {
    case 0x00010014: return "ConvertOEMDevModeVer14";
    case 0x00010015: return "ConvertOEMDevModeVer15";
    case 0x00010016: return "ConvertOEMDevModeVer16";
    case 0x00010017: return "ConvertOEMDevModeVer17";
    case 0x00010018: return "ConvertOEMDevModeVer18";
    case 0x00010019: return "ConvertOEMDevModeVer19";
    case 0x00010020: return "ConvertOEMDevModeVer20";
    default: return nullptr;
  }
}

constexpr const char* kNotAStream =
    "the compressed data from offset 12 is not a valid zlib stream of 12 to 20480 bytes (corrupt or truncated)";

std::string ConversionFailure(DWORD version, const ConvertFailure& f, std::size_t length) {
  return std::string("cannot convert layout ") + HexValue(version) + ": " + (f.what ? f.what : "conversion failed") +
         " (offset " + std::to_string(f.offset) + ", record of " + std::to_string(length) + " bytes)";
}

// Why the driver makes a default record of the record it was given, in the terms of the file.
std::string DescribeFallback(const MergeFallback& f) {
  using Cause = MergeFallback::Cause;
  switch (f.cause) {
    case Cause::kNone: return "";
    case Cause::kNoRecord: return "no record was given";
    case Cause::kNotExpanded: return kNotAStream;
    case Cause::kConvertFailed: return ConversionFailure(f.version, f.convert, f.length);
    case Cause::kWrongLength: break;
  }
  if (f.version == kOEMDevModeVersion) {
    return "the record of the current layout 0x00010021 expands to " + std::to_string(f.length) +
           " bytes, not 14000";
  }
  if (FindOlderLayout(f.version)) {
    return "field dwSize at offset 0 is " + std::to_string(f.size) + ", not 5096 (layout " + HexValue(f.version) + ")";
  }
  return "dwVersion " + HexValue(f.version) +
         " at offset 8 is no layout the driver reads (0x00010021, or older 0x00010014 to 0x00010020), and the "
         "record of " + std::to_string(f.length) + " bytes is not 14000 bytes long";
}

// A default record in a buffer of its own (the caller keeps the bytes, not the compressor).
std::vector<BYTE> DefaultRecord(const DEVMODEW& publicDM) {
  std::vector<BYTE> record(kOEMDevModeSize, 0);
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.pPublicDMIn = const_cast<DEVMODEW*>(&publicDM);
  param.pPublicDMOut = param.pPublicDMIn;
  Defaults(&param, reinterpret_cast<OEMDevMode*>(record.data()));
  return record;
}

std::vector<BYTE> Stored(std::vector<BYTE>& record) {
  DevModeZLIB zlib;
  const BYTE* stored = zlib.Compress(record.data());
  if (!stored) {
    throw DevModeInputError("the record does not compress into the 5084 bytes of the stored form");
  }
  return {stored, stored + kOEMDevModeStoredSize};
}

}  // namespace

LoadedDevMode LoadDevMode(std::span<const BYTE> file) {
  if (file.size() < sizeof(OEM_DMEXTRAHEADER)) {
    throw DevModeInputError("not a device mode: " + std::to_string(file.size()) +
                            " bytes, shorter than the 12-byte header");
  }
  const DWORD signature = ReadDword(file.data(), offsetof(OEM_DMEXTRAHEADER, dwSignature));
  LoadedDevMode out;
  if (signature == kOEMDevModeSignature) {
    out.expanded.assign(file.begin(), file.end());
    return out;
  }
  if (signature != kOEMDevModeStoredSignature) {
    throw DevModeInputError("not a device mode: dwSignature at offset 4 is " + HexValue(signature) +
                            ", neither 0x51565549 (stored form) nor 0x51564544 (expanded form)");
  }
  if (file.size() != kOEMDevModeStoredSize) {
    throw DevModeInputError("the stored form is 5096 bytes, this one has " + std::to_string(file.size()) +
                            (file.size() < kOEMDevModeStoredSize ? " (truncated)" : ""));
  }
  std::vector<BYTE> copy(file.begin(), file.end());
  DevModeZLIB zlib;
  DWORD length = 0;
  BOOL ok = FALSE;
  const BYTE* expanded = zlib.Expand(copy.data(), &ok, &length);
  if (!expanded || !ok) throw DevModeInputError(kNotAStream);
  out.stored = true;
  out.expanded.assign(expanded, expanded + length);
  return out;
}

nlohmann::ordered_json ShowDevMode(const LoadedDevMode& record) {
  nlohmann::ordered_json out;
  out["form"] = record.stored ? "stored" : "expanded";
  if (record.expanded.size() != kOEMDevModeSize) {
    const DWORD version = HeaderField(record.expanded, offsetof(OEM_DMEXTRAHEADER, dwVersion));
    out["expandedLength"] = record.expanded.size();
    out["dwSize"] = HeaderField(record.expanded, offsetof(OEM_DMEXTRAHEADER, dwSize));
    out["dwSignature"] = HeaderField(record.expanded, offsetof(OEM_DMEXTRAHEADER, dwSignature));
    out["dwVersion"] = version;
    const char* converter = ConverterName(version);
    out["converter"] = converter ? nlohmann::ordered_json(converter) : nlohmann::ordered_json(nullptr);
    return out;
  }
  out.update(FieldsToJson(record.expanded.data(), OEMDevModeFields()));
  return out;
}

nlohmann::ordered_json ShowField(const LoadedDevMode& record, const std::string& name) {
  nlohmann::ordered_json all = ShowDevMode(record);
  if (!all.contains(name)) {
    const bool isField = FindField(OEMDevModeFields(), name) != nullptr;
    throw DevModeInputError(isField ? "field \"" + name + "\" is not shown for a record of " +
                                          std::to_string(record.expanded.size()) + " bytes (an older layout)"
                                    : "unknown field \"" + name + "\"");
  }
  return all[name];
}

std::vector<BYTE> DefaultDevMode(const DEVMODEW& publicDM) {
  std::vector<BYTE> record = DefaultRecord(publicDM);
  return Stored(record);
}

std::vector<BYTE> PackDevMode(const nlohmann::json& fields, const DEVMODEW& publicDM, bool expanded) {
  std::vector<BYTE> record = DefaultRecord(publicDM);
  static constexpr std::string_view kIgnored[] = {"form"};
  try {
    ApplyFields(fields, OEMDevModeFields(), record.data(), kIgnored);
  } catch (const FieldError& e) {
    throw DevModeInputError(e.what());
  }
  const DWORD signature = HeaderField(record, offsetof(OEM_DMEXTRAHEADER, dwSignature));
  if (signature != kOEMDevModeSignature) {
    throw DevModeInputError("field dwSignature: " + HexValue(signature) +
                            " is not the expanded record's signature 0x51564544");
  }
  // The fields are those of the current layout; under another version the driver would read
  // them at that layout's positions.
  const DWORD version = HeaderField(record, offsetof(OEM_DMEXTRAHEADER, dwVersion));
  if (version != kOEMDevModeVersion) {
    throw DevModeInputError("field dwVersion: " + HexValue(version) +
                            " is not the current layout 0x00010021, the only one pack writes (to bring a record "
                            "of an older layout to the current one, use qvdevmode convert)");
  }
  std::vector<BYTE> stored = Stored(record);
  return expanded ? record : stored;
}

std::vector<BYTE> ConvertDevMode(const LoadedDevMode& record, const DEVMODEW& publicDM) {
  const DWORD version = HeaderField(record.expanded, offsetof(OEM_DMEXTRAHEADER, dwVersion));
  if (version == kOEMDevModeVersion) throw DevModeInputError("the record already has the current layout 0x00010021");
  std::unique_ptr<IConvertOEMDevMode> converter = CreateConverter(record.expanded.data());
  if (!converter) {
    const DWORD size = HeaderField(record.expanded, offsetof(OEM_DMEXTRAHEADER, dwSize));
    if (size != kOEMDevModeStoredSize) {
      throw DevModeInputError("field dwSize at offset 0 is " + std::to_string(size) + ", not 5096");
    }
    throw DevModeInputError("dwVersion " + HexValue(version) +
                            " at offset 8 is no older layout (0x00010014 to 0x00010019 and 0x00010020)");
  }
  std::vector<BYTE> target = DefaultRecord(publicDM);
  if (!converter->Convert(record.expanded.data(), static_cast<DWORD>(record.expanded.size()), &publicDM,
                          reinterpret_cast<OEMDevMode*>(target.data()))) {
    throw DevModeInputError(ConversionFailure(version, converter->LastFailure(), record.expanded.size()));
  }
  return Stored(target);
}

MergedDevMode MergeDevMode(std::span<const BYTE> file, const std::u16string& printer, const DEVMODEW& publicDM,
                           bool convert) {
  // The core driver hands over a buffer of the size the plug-in reported.
  std::vector<BYTE> in(std::max<std::size_t>(file.size(), kOEMDevModeStoredSize), 0);
  std::copy(file.begin(), file.end(), in.begin());
  const DWORD signature = file.size() >= 12 ? ReadDword(file.data(), 4) : 0;
  if (signature == kOEMDevModeSignature) {
    if (file.size() != kOEMDevModeSize) {
      throw DevModeInputError("an expanded record of " + std::to_string(file.size()) +
                              " bytes, not 14000: merge takes an older layout only in the stored form the driver "
                              "keeps; qvdevmode convert brings this one to the current layout");
    }
    in = Stored(in);
  } else if (signature != kOEMDevModeStoredSignature || file.size() != kOEMDevModeStoredSize) {
    LoadDevMode(file);  // says what is wrong
    throw DevModeInputError("not a stored form of 5096 bytes");
  }

  HANDLE handle = nullptr;
  if (!OpenPrinterW(printer.c_str(), &handle, nullptr)) {
    throw DevModeInputError("printer \"" + qv::text::ToUtf8(printer) +
                            "\" is not on the machine");
  }
  MergedDevMode result;
  DEVMODEW publicIn = publicDM;
  result.publicOut = publicDM;
  result.stored.assign(kOEMDevModeStoredSize, 0);
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.hPrinter = handle;
  param.hModule = handle;  // the plug-in's module; only its presence is checked
  param.pPublicDMIn = &publicIn;
  param.pPublicDMOut = &result.publicOut;
  param.pOEMDMIn = in.data();
  param.pOEMDMOut = result.stored.data();
  param.cbBufSize = kOEMDevModeStoredSize;
  qv::config::CQVRenderCommon common;  // as the plug-in's DevMode method makes one for the call
  MergeFallback fallback;
  const bool done = DevModeOperation(&common, convert ? OEMDM_CONVERT : OEMDM_MERGE, &param, &fallback);
  ClosePrinter(handle);
  if (!done) throw DevModeInputError("the operation failed: the merged record does not fit the stored form");
  result.fallback = DescribeFallback(fallback);
  return result;
}

void RequirePrinter(const std::u16string& printer) {
  HANDLE handle = nullptr;
  if (!OpenPrinterW(printer.c_str(), &handle, nullptr)) {
    throw DevModeInputError("printer \"" + qv::text::ToUtf8(printer) + "\" is not on the machine");
  }
  ClosePrinter(handle);
}

nlohmann::ordered_json PublicDevModeToJson(const DEVMODEW& publicDM) {
  return FieldsToJson(reinterpret_cast<const BYTE*>(&publicDM), PublicDevModeFields());
}

}  // namespace qv::devmode
