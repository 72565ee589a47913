// The drivers: one for each PPD, and PAPPL's printer record filled from it.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app.h"
#include "job_settings.h"

namespace qv::app {

namespace fs = std::filesystem;

namespace {

// A driver's name from its PPD's file name: letters and digits, lower case.
std::string DriverName(const fs::path& ppd) {
  std::string name;
  for (const char c : ppd.stem().string()) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name.empty() ? "ppd" : name;
}

bool AddDriver(App& app, const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "qv-printer-app: cannot read the PPD %s\n", path.c_str());
    return false;
  }
  std::string error;
  auto ppd = qv::host::PpdFeatures::FromBytes(bytes.str(), error);
  if (!ppd) {
    std::fprintf(stderr, "qv-printer-app: %s: %s; it is left out\n", path.c_str(), error.c_str());
    return false;
  }
  auto driver = std::make_unique<Driver>();
  driver->name = DriverName(path);
  for (int n = 2; app.FindDriver(driver->name) != nullptr; ++n) driver->name = DriverName(path) + std::to_string(n);
  driver->ppdPath = path;
  driver->ppd = bytes.str();
  driver->capabilities = CapabilitiesOf(*ppd);
  driver->description = driver->capabilities.makeAndModel;
  for (const auto& media : driver->capabilities.media) driver->mediaNames.push_back(media.pwg);
  if (const auto& custom = driver->capabilities.custom) {
    char name[128];
    pwgFormatSizeName(name, sizeof name, "custom", "min", custom->minWidth, custom->minLength, nullptr);
    driver->mediaNames.push_back(name);
    pwgFormatSizeName(name, sizeof name, "custom", "max", custom->maxWidth, custom->maxLength, nullptr);
    driver->mediaNames.push_back(name);
  }
  for (const auto& attribute : VendorAttributes()) driver->vendorNames.push_back(attribute.name);
  // number-up is a standard attribute that PAPPL 1.3 does not know: as one of the driver's own it
  // is listed in job-creation-attributes-supported (clients such as CUPS send it only then) and
  // gets its default on the printing-defaults page.
  driver->vendorNames.push_back("number-up");
  app.drivers.push_back(std::move(driver));
  return true;
}

void CopyName(char* to, size_t size, const std::string& from) { std::snprintf(to, size, "%s", from.c_str()); }

void AddVendorAttributes(ipp_t* attributes) {
  auto absent = [attributes](const std::string& name) {
    return ippFindAttribute(attributes, name.c_str(), IPP_TAG_ZERO) == nullptr;
  };
  for (const auto& attribute : VendorAttributes()) {
    const std::string supported = std::string(attribute.name) + "-supported";
    const std::string defaults = std::string(attribute.name) + "-default";
    // A default the printer already has (set by its administrator, read from the saved state)
    // stays; a vendor attribute without one has the printer's own (a text margin, the watermark's
    // empty text).
    const bool addDefault = *attribute.defaultValue != 0 && absent(defaults);
    const bool addSupported = absent(supported);
    switch (attribute.kind) {
      case VendorAttribute::Kind::kText:
        if (addDefault) ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_TEXT, defaults.c_str(), nullptr, attribute.defaultValue);
        break;
      case VendorAttribute::Kind::kKeyword: {
        std::vector<const char*> values;
        for (const auto& [value, label] : attribute.keywords) values.push_back(value);
        if (addSupported) {
          ippAddStrings(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(), static_cast<int>(values.size()),
                        nullptr, values.data());
        }
        if (addDefault) ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, defaults.c_str(), nullptr, attribute.defaultValue);
        break;
      }
      case VendorAttribute::Kind::kRange:
        if (addSupported) ippAddRange(attributes, IPP_TAG_PRINTER, supported.c_str(), attribute.lower, attribute.upper);
        if (addDefault) {
          ippAddInteger(attributes, IPP_TAG_PRINTER, IPP_TAG_INTEGER, defaults.c_str(), std::atoi(attribute.defaultValue));
        }
        break;
      case VendorAttribute::Kind::kBoolean:
        if (addSupported) ippAddBoolean(attributes, IPP_TAG_PRINTER, supported.c_str(), 1);
        if (addDefault) {
          ippAddBoolean(attributes, IPP_TAG_PRINTER, defaults.c_str(), std::strcmp(attribute.defaultValue, "true") == 0);
        }
        break;
    }
  }
}

bool RefuseRawFile(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  papplJobSetMessage(job, "documents are printed through the plug-in; send PDF, PostScript, text, JPEG or raster");
  papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
  return false;
}

}  // namespace

void LoadDrivers(App& app, const fs::path& bundledPpd, const fs::path& driversFolder) {
  AddDriver(app, bundledPpd);
  std::error_code error;
  std::vector<fs::path> ppds;
  for (const auto& entry : fs::directory_iterator(driversFolder, error)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file(error) && strcasecmp(extension.c_str(), ".ppd") == 0) ppds.push_back(entry.path());
  }
  std::sort(ppds.begin(), ppds.end());
  for (const auto& ppd : ppds) AddDriver(app, ppd);
  for (const auto& driver : app.drivers) {
    app.papplDrivers.push_back({driver->name.c_str(), driver->description.c_str(), nullptr, nullptr});
  }
}

bool FillDriverData(pappl_system_t*, const char* driverName, const char*, const char*, pappl_pr_driver_data_t* data,
                    ipp_t** attributes, void* appData) {
  App& app = *static_cast<App*>(appData);
  const Driver* driver = app.FindDriver(driverName != nullptr ? driverName : "");
  if (driver == nullptr) return false;
  const Capabilities& caps = driver->capabilities;

  data->format = kDeviceFormat;
  data->printfile_cb = RefuseRawFile;
  SetRasterCallbacks(*static_cast<App*>(appData), *data);
  CopyName(data->make_and_model, sizeof data->make_and_model, driver->description);
  data->ppm = 30;
  data->ppm_color = caps.color ? 30 : 0;
  data->kind = PAPPL_KIND_DOCUMENT;
  data->color_supported = PAPPL_COLOR_MODE_MONOCHROME | (caps.color ? PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_AUTO : 0);
  data->color_default = caps.color ? PAPPL_COLOR_MODE_COLOR : PAPPL_COLOR_MODE_MONOCHROME;
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default = IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_AUTO;
  data->orient_default = IPP_ORIENT_PORTRAIT;
  data->raster_types = PAPPL_PWG_RASTER_TYPE_BLACK_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
  data->duplex = caps.duplex ? PAPPL_DUPLEX_NORMAL : PAPPL_DUPLEX_NONE;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED |
                          (caps.duplex ? PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE : 0);
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  for (const auto& finishing : caps.finishings) {
    if (finishing.ipp == IPP_FINISHINGS_STAPLE) data->finishings |= PAPPL_FINISHINGS_STAPLE;
    if (finishing.ipp == IPP_FINISHINGS_PUNCH) data->finishings |= PAPPL_FINISHINGS_PUNCH;
  }

  data->num_resolution = 0;
  for (const int dpi : caps.resolutions) {
    if (data->num_resolution == PAPPL_MAX_RESOLUTION) break;
    data->x_resolution[data->num_resolution] = data->y_resolution[data->num_resolution] = dpi;
    ++data->num_resolution;
  }
  data->x_default = data->y_default = caps.defaultResolution;

  data->num_media = 0;
  for (const auto& name : driver->mediaNames) {
    if (data->num_media == PAPPL_MAX_MEDIA) break;
    data->media[data->num_media++] = name.c_str();
  }
  const MediaSize& media = *FindMedia(caps, caps.defaultMedia);
  data->left_right = std::max(media.left, media.right);
  data->bottom_top = std::max(media.bottom, media.top);

  auto sources = caps.sources;
  if (sources.empty()) sources.push_back({"", "auto"});
  data->num_source = 0;
  for (const auto& source : sources) {
    if (data->num_source == PAPPL_MAX_SOURCE) break;
    // The names stay valid: they live in the driver's capabilities, or are literals.
    const KeywordChoice* kept = FindIpp(caps.sources, source.ipp);
    data->source[data->num_source++] = kept != nullptr ? kept->ipp.c_str() : "auto";
  }
  data->num_type = 0;
  for (const auto& type : caps.types) {
    if (data->num_type == PAPPL_MAX_TYPE) break;
    data->type[data->num_type++] = type.ipp.c_str();
  }
  if (data->num_type == 0) data->type[data->num_type++] = "stationery";
  data->num_bin = 0;
  for (const auto& bin : caps.bins) {
    if (data->num_bin == PAPPL_MAX_BIN) break;
    if (bin.ipp == caps.defaultBin) data->bin_default = data->num_bin;
    data->bin[data->num_bin++] = bin.ipp.c_str();
  }

  pappl_media_col_t col{};
  CopyName(col.size_name, sizeof col.size_name, media.pwg);
  col.size_width = media.width;
  col.size_length = media.length;
  col.left_margin = media.left;
  col.right_margin = media.right;
  col.top_margin = media.top;
  col.bottom_margin = media.bottom;
  CopyName(col.source, sizeof col.source, caps.defaultSource.empty() ? data->source[0] : caps.defaultSource);
  CopyName(col.type, sizeof col.type, caps.defaultType.empty() ? data->type[0] : caps.defaultType);
  data->media_default = col;
  for (int i = 0; i < data->num_source; ++i) {
    data->media_ready[i] = col;
    CopyName(data->media_ready[i].source, sizeof col.source, data->source[i]);
  }

  data->num_vendor = 0;
  for (const char* name : driver->vendorNames) {
    if (data->num_vendor == PAPPL_MAX_VENDOR) break;
    data->vendor[data->num_vendor++] = name;
  }

  if (*attributes == nullptr) *attributes = ippNew();
  ipp_t* attrs = *attributes;
  // PAPPL asks again for a printer read from the saved state, with the attributes it has.
  auto absent = [attrs](const char* name) { return ippFindAttribute(attrs, name, IPP_TAG_ZERO) == nullptr; };
  AddVendorAttributes(attrs);
  static const int kNumberUp[] = {1, 2, 4, 6, 9, 16};
  if (absent("number-up-supported")) {
    ippAddIntegers(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "number-up-supported", 6, kNumberUp);
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "number-up-default", 1);
  }
  // A PIN of up to 9 digits, sent as it is: the PIN becomes the stored job's PIN at the printer.
  if (absent("job-password-supported")) {
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "job-password-supported", 9);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-password-encryption-supported", nullptr, "none");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-password-repertoire-configured", nullptr,
                 "iana_us-ascii_digits");
    static const char* const kRepertoire[] = {"iana_us-ascii_digits"};
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-password-repertoire-supported", 1, nullptr, kRepertoire);
  }
  // The plug-in leaves colour rendering to the printer, and the app takes no preferred-attributes
  // requests (PAPPL 1.3 names neither).
  if (absent("print-rendering-intent-supported")) {
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
    ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  }
  return true;
}

}  // namespace qv::app
