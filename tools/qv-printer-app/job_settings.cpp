#include "job_settings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "devmode/value_tables.h"
#include "host/text_options.h"
#include "platform/text/utf.h"

namespace qv::app {

namespace {

using Kind = VendorAttribute::Kind;

[[noreturn]] void Unsupported(std::string_view name, std::string_view value, std::string_view reason) {
  throw qv::host::JobError(2, std::string(name) + " \"" + std::string(value) + "\" is not supported: " + std::string(reason));
}

const VendorAttribute* FindVendor(std::string_view name) {
  for (const auto& attribute : VendorAttributes()) {
    if (name == attribute.name) return &attribute;
  }
  return nullptr;
}

bool IsTrue(std::string_view value) { return value == "true" || value == "on" || value == "1"; }

std::optional<int> Integer(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

void ApplyVendor(std::string_view name, const std::string& value, qv::host::JobRequest& request) {
  if (const std::string problem = VendorValueProblem(name, value); !problem.empty()) Unsupported(name, value, problem);
  auto set = [&request](const char* field, std::string v) { request.fields.emplace_back(field, std::move(v)); };
  if (name == "qv-watermark-text") {
    if (value.empty()) return;
    // Drawn solid: the screened patterns are dot screens for the printer's resolution.
    set("wmText", value);
    set("wmEnabled", "1");
    set("wmPattern", "8");
  } else if (name == "qv-watermark-color") {
    static const char* const kColors[] = {"black", "red", "yellow", "green", "cyan", "blue", "magenta"};
    for (int i = 0; i < 7; ++i) {
      if (value == kColors[i]) set("wmColorIndex", std::to_string(i));
    }
  } else if (name == "qv-watermark-size") {
    set("wmFontSize", value);
  } else if (name == "qv-watermark-angle") {
    set("wmAngle", value);
  } else if (name == "qv-watermark-first-page") {
    if (IsTrue(value)) set("wmFirstPageOnly", "1");
  } else if (name == "qv-job-storage") {
    static const std::pair<const char*, const char*> kModes[] = {
        {"proof", "1"}, {"private", "2"}, {"public", "3"}, {"store", "4"}};
    for (const auto& [mode, code] : kModes) {
      if (value == mode) {
        set("jobRetentionInstalled", "1");
        set("jobStorageMode", code);
      }
    }
  } else if (name == "qv-booklet") {
    if (IsTrue(value)) set("booklet", "1");
  } else if (name == "qv-mirror") {
    if (IsTrue(value)) set("mirrorImage", "1");
  } else if (name == "qv-rotate-180") {
    if (IsTrue(value)) set("rotate180", "1");
  } else if (name == "qv-separator-page") {
    if (IsTrue(value)) set("separatorPage", "1");
  } else if (FindVendor(name)->kind == Kind::kBoolean) {
    qv::host::ApplyTextOption(request.text, name, IsTrue(value) ? "true" : "false");
  } else {
    qv::host::ApplyTextOption(request.text, name, value);
  }
}

}  // namespace

const std::vector<VendorAttribute>& VendorAttributes() {
  static const std::vector<VendorAttribute> kAttributes = {
      {"qv-watermark-text", "Watermark text", Kind::kText, {}, 0, 0, ""},
      {"qv-watermark-color",
       "Watermark colour",
       Kind::kKeyword,
       {{"black", "Grey"},
        {"red", "Red"},
        {"yellow", "Yellow"},
        {"green", "Green"},
        {"cyan", "Cyan"},
        {"blue", "Blue"},
        {"magenta", "Magenta"}},
       0,
       0,
       "black"},
      {"qv-watermark-size", "Watermark size (points)", Kind::kRange, {}, 8, 400, "80"},
      {"qv-watermark-angle", "Watermark angle (degrees)", Kind::kRange, {}, 0, 359, "52"},
      {"qv-watermark-first-page", "Watermark on the first page only", Kind::kBoolean, {}, 0, 0, "false"},
      {"qv-job-storage",
       "Job storage",
       Kind::kKeyword,
       {{"off", "Off"},
        {"proof", "Proof and hold"},
        {"private", "Private job (PIN)"},
        {"public", "Stored job"},
        {"store", "Store without printing"}},
       0,
       0,
       "off"},
      {"qv-booklet", "Booklet", Kind::kBoolean, {}, 0, 0, "false"},
      {"qv-mirror", "Mirror image", Kind::kBoolean, {}, 0, 0, "false"},
      {"qv-rotate-180", "Rotate by 180 degrees", Kind::kBoolean, {}, 0, 0, "false"},
      {"qv-separator-page", "Separator page", Kind::kBoolean, {}, 0, 0, "false"},
      // How a plain text is laid out, named as CUPS's text filter names them.
      {"cpi", "Text: characters per inch", Kind::kRange, {}, 1, 100, "12"},
      {"lpi", "Text: lines per inch", Kind::kRange, {}, 1, 100, "6"},
      {"columns", "Text: columns", Kind::kRange, {}, 1, 16, "1"},
      {"page-left", "Text: left margin (points)", Kind::kRange, {}, 0, 7200, ""},
      {"page-right", "Text: right margin (points)", Kind::kRange, {}, 0, 7200, ""},
      {"page-top", "Text: top margin (points)", Kind::kRange, {}, 0, 7200, ""},
      {"page-bottom", "Text: bottom margin (points)", Kind::kRange, {}, 0, 7200, ""},
      {"prettyprint", "Text: header with title, date and page", Kind::kBoolean, {}, 0, 0, "false"},
      {"wrap", "Text: wrap long lines", Kind::kBoolean, {}, 0, 0, "true"},
  };
  return kAttributes;
}

std::string PinProblem(std::string_view pin) {
  if (pin.size() < 4 || pin.size() > 9) return "a PIN has 4 to 9 digits";
  if (pin.find_first_not_of("0123456789") != std::string_view::npos) return "a PIN has digits only";
  if (pin.size() > 4 && pin.front() == '0') return "a PIN longer than 4 digits cannot start with 0";
  return "";
}

std::string VendorValueProblem(std::string_view name, std::string_view value) {
  const VendorAttribute* attribute = FindVendor(name);
  if (attribute == nullptr) return "the printer has no such attribute";
  switch (attribute->kind) {
    case Kind::kText:
      // The device mode keeps 63 characters of a watermark's text.
      if (value.size() > 255) return "at most 255 bytes";
      return "";
    case Kind::kKeyword:
      for (const auto& [keyword, label] : attribute->keywords) {
        if (value == keyword) return "";
      }
      return "not one of the printer's values";
    case Kind::kRange: {
      const auto number = Integer(value);
      if (!number || *number < attribute->lower || *number > attribute->upper) {
        return "must be " + std::to_string(attribute->lower) + " to " + std::to_string(attribute->upper);
      }
      return "";
    }
    case Kind::kBoolean:
      if (value == "true" || value == "false" || value == "on" || value == "off") return "";
      return "must be true or false";
  }
  return "";
}

void ApplyIppJob(const IppJob& job, const Capabilities& caps, qv::host::JobRequest& request) {
  if (job.copies < 1 || job.copies > 999) Unsupported("copies", std::to_string(job.copies), "1 to 999");
  request.copies = job.copies;
  // A PDF or PostScript document is one document: its copies are collated unless asked otherwise.
  request.collate = job.documentHandling != "separate-documents-uncollated-copies";
  if (!job.documentHandling.empty() && job.documentHandling != "separate-documents-collated-copies" &&
      job.documentHandling != "separate-documents-uncollated-copies" && job.documentHandling != "single-document") {
    Unsupported("multiple-document-handling", job.documentHandling, "collated or uncollated copies");
  }

  if (job.sides == "one-sided") request.duplex = "none";
  else if (job.sides == "two-sided-long-edge") request.duplex = "long";
  else if (job.sides == "two-sided-short-edge") request.duplex = "short";
  else if (!job.sides.empty()) Unsupported("sides", job.sides, "one-sided or two-sided");
  if (request.duplex && *request.duplex != "none" && !caps.duplex) Unsupported("sides", job.sides, "the printer prints one side");

  if (const MediaSize* media = FindMedia(caps, job.media)) {
    request.paper = media->ppd;
  } else if (job.mediaWidth > 0 && job.mediaLength > 0) {
    const MediaSize* same = nullptr;
    for (const auto& m : caps.media) {
      if (std::abs(m.width - job.mediaWidth) <= 100 && std::abs(m.length - job.mediaLength) <= 100) same = &m;
    }
    if (same != nullptr) {
      request.paper = same->ppd;
    } else if (caps.custom) {
      char name[64];
      std::snprintf(name, sizeof name, "Custom.%.2fx%.2fmm", job.mediaWidth / 100.0, job.mediaLength / 100.0);
      request.paper = name;  // the host checks it against the printer's custom size range
    } else {
      Unsupported("media-size", std::to_string(job.mediaWidth) + "x" + std::to_string(job.mediaLength), "no such page size");
    }
  } else if (!job.media.empty()) {
    Unsupported("media", job.media, "not a page size of the printer");
  }
  auto keyword = [&request](const char* attribute, const char* feature, const std::vector<KeywordChoice>& choices,
                            const std::string& value) {
    if (value.empty()) return;
    const KeywordChoice* choice = FindIpp(choices, value);
    if (choice == nullptr) Unsupported(attribute, value, "not one of the printer's values");
    request.ppdOptions.emplace_back(feature, choice->ppd);
  };
  keyword("media-source", "InputSlot", caps.sources, job.source);
  keyword("media-type", "MediaType", caps.types, job.type);
  keyword("output-bin", "OutputBin", caps.bins, job.bin);

  if (job.colorMode == "monochrome" || job.colorMode == "auto-monochrome" || job.colorMode == "process-monochrome" ||
      job.colorMode == "bi-level") {
    request.gray = true;
  } else if (!job.colorMode.empty() && job.colorMode != "color" && job.colorMode != "auto") {
    Unsupported("print-color-mode", job.colorMode, "color or monochrome");
  }

  switch (job.orientation) {
    case 0: break;
    case 3: request.orientation = "portrait"; break;
    case 4: request.orientation = "landscape"; break;
    case 5:  // reverse-landscape
      request.orientation = "landscape";
      request.fields.emplace_back("rotate180", "1");
      break;
    case 6:  // reverse-portrait
      request.orientation = "portrait";
      request.fields.emplace_back("rotate180", "1");
      break;
    default: Unsupported("orientation-requested", std::to_string(job.orientation), "3 to 6");
  }

  if (const DWORD code = PagesPerSheetCode(job.numberUp); code == 0) {
    Unsupported("number-up", std::to_string(job.numberUp), "1, 2, 4, 6, 9 or 16");
  } else if (job.numberUp != 1) {
    request.fields.emplace_back("pagesPerSheet", std::to_string(code));
  }

  if (!caps.resolutionFeature.empty()) {
    int dpi = 0;
    if (job.resolution > 0) {
      if (std::find(caps.resolutions.begin(), caps.resolutions.end(), job.resolution) == caps.resolutions.end()) {
        Unsupported("printer-resolution", std::to_string(job.resolution) + "dpi", "not a resolution of the printer");
      }
      dpi = job.resolution;
    } else if (job.quality == 5) {
      dpi = *std::max_element(caps.resolutions.begin(), caps.resolutions.end());
    } else if (job.quality == 3) {
      dpi = *std::min_element(caps.resolutions.begin(), caps.resolutions.end());
    }
    for (const auto& choice : caps.resolutionChoices) {
      if (dpi != 0 && choice.ipp == std::to_string(dpi)) {
        request.ppdOptions.emplace_back(caps.resolutionFeature, choice.ppd);
        break;
      }
    }
  }

  if (job.scaling == "auto" || job.scaling == "fit" || job.scaling == "fill" || job.scaling == "none") {
    request.printScaling = job.scaling;
  } else if (!job.scaling.empty()) {
    Unsupported("print-scaling", job.scaling, "auto, fit, fill or none");
  }

  for (const int finishing : job.finishings) {
    if (finishing == 3) continue;  // none
    bool found = false;
    for (const auto& offered : caps.finishings) {
      if (offered.ipp == finishing) {
        request.ppdOptions.emplace_back(offered.feature, offered.choice);
        found = true;
      }
    }
    if (!found) Unsupported("finishings", std::to_string(finishing), "not a finishing of the printer");
  }

  for (const auto& [name, value] : job.vendor) ApplyVendor(name, value, request);

  if (!job.pin.empty()) {
    if (const std::string problem = PinProblem(job.pin); !problem.empty()) {
      throw qv::host::JobError(2, "job-password is not supported: " + problem);
    }
    request.fields.emplace_back("jobRetentionInstalled", "1");
    request.fields.emplace_back("jobStorageMode", "2");
    request.fields.emplace_back("usePin", "1");
    request.fields.emplace_back("pin", job.pin);
  }

  request.title = qv::text::FromUtf8(job.jobName);
  request.user = qv::text::FromUtf8(job.user);
  if (!job.host.empty()) request.machineName = u"\\\\" + qv::text::FromUtf8(job.host);
}

}  // namespace qv::app
