#include "server/cups_options.h"

#include <cups/cups.h>
#include <cups/pwg.h>

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "host/text_options.h"
#include "platform/text/utf.h"

namespace qv::server {

using qv::host::JobError;

namespace {

constexpr int kBadInput = 2;

// The options as libcups parses them, freed at the end.
struct ParsedOptions {
  explicit ParsedOptions(const std::string& text) { count = cupsParseOptions(text.c_str(), 0, &options); }
  ~ParsedOptions() { cupsFreeOptions(count, options); }
  ParsedOptions(const ParsedOptions&) = delete;
  ParsedOptions& operator=(const ParsedOptions&) = delete;
  int count = 0;
  cups_option_t* options = nullptr;
};

[[noreturn]] void Bad(std::string_view name, std::string_view value, std::string_view why) {
  throw JobError(kBadInput, "option " + std::string(name) + "=\"" + std::string(value) + "\": " + std::string(why));
}

bool IppBoolean(std::string_view name, std::string_view value) {
  if (value == "true" || value == "yes" || value == "on") return true;
  if (value == "false" || value == "no" || value == "off") return false;
  Bad(name, value, "must be true or false");
}

int WholeNumber(std::string_view name, std::string_view value, int low, int high) {
  const std::string text(value);
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || end == nullptr || *end != 0 || number < low || number > high) {
    Bad(name, value, "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return static_cast<int>(number);
}

// A media name of IPP (iso_a4_210x297mm), of the legacy kind (A4, na-letter) or of the PPD,
// matched to a page size of the PPD: by name first, then by its size within a point. A custom
// size ("Custom.WxH") is checked against the printer's range and kept by its own name.
std::optional<std::string> PageSizeFor(const qv::host::PpdFeatures& ppd, const std::string& media) {
  std::string error;
  if (!ppd.CheckCustomPageSize(media, error)) Bad("media", media, error);
  if (const auto size = ppd.PageSize(media)) return strcasecmp(size->name.c_str(), "Custom") == 0 ? media : size->name;
  const pwg_media_t* pwg = pwgMediaForPWG(media.c_str());
  if (pwg == nullptr) pwg = pwgMediaForLegacy(media.c_str());
  if (pwg == nullptr) pwg = pwgMediaForPPD(media.c_str());
  if (pwg == nullptr) return std::nullopt;
  const double width = pwg->width * 72.0 / 2540.0, length = pwg->length * 72.0 / 2540.0;
  for (const auto& feature : ppd.List()) {
    if (feature.keyword != "PageSize") continue;
    for (const auto& choice : feature.choices) {
      const auto size = ppd.PageSize(choice.keyword);
      if (size && std::fabs(size->width - width) <= 1.0 && std::fabs(size->length - length) <= 1.0) return size->name;
    }
  }
  return std::nullopt;
}

}  // namespace

// The queue's locks: the features of the PPD's InstallableOptions group (the printer's
// equipment, which the administrator sets) and the option names of its *QVLockedOptions
// keyword (separated by blanks or commas). Names compare without regard to case, as libcups
// compares keywords.
QueueLocks::QueueLocks(const qv::host::PpdFeatures& ppd) {
  for (const auto& feature : ppd.List()) {
    if (feature.group == "InstallableOptions") names_.push_back(feature.keyword);
  }
  const std::string list = ppd.Keyword("QVLockedOptions").value_or("");
  size_t at = 0;
  while (at < list.size()) {
    const size_t end = list.find_first_of(" \t\r\n,", at);
    const std::string name = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!name.empty()) names_.push_back(name);
    at = end == std::string::npos ? list.size() : end + 1;
  }
}

bool QueueLocks::Locked(std::string_view name) const {
  for (const auto& locked : names_) {
    if (locked.size() == name.size() && strncasecmp(locked.c_str(), name.data(), name.size()) == 0) return true;
  }
  return false;
}

namespace {

// A locked option of the job: left out, and named for the job's log.
void Skip(std::vector<std::string>& skipped, std::string_view name, std::string_view value) {
  skipped.push_back(std::string(name) + "=" + std::string(value));
}

// "media" may list a size, a source and a type separated by commas (A4,Tray1,Glossy); each part
// must be the printer's page size, media type or an input slot of the PPD. A part whose feature
// the queue locks is left out.
void ApplyMedia(const std::string& value, const qv::host::PpdFeatures& ppd, const QueueLocks& locks,
                qv::host::JobRequest& request, std::vector<std::string>& skipped) {
  size_t start = 0;
  while (start <= value.size()) {
    const size_t comma = value.find(',', start);
    const std::string part = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? value.size() + 1 : comma + 1;
    if (part.empty()) Bad("media", value, "has an empty part");
    if (const auto size = PageSizeFor(ppd, part)) {
      if (locks.Locked("PageSize") || locks.Locked("PageRegion")) Skip(skipped, "media", part);
      else request.paper = *size;
      continue;
    }
    bool found = false;
    for (const auto& feature : ppd.List()) {
      if (feature.keyword != "MediaType" && feature.keyword != "InputSlot") continue;
      for (const auto& choice : feature.choices) {
        if (choice.keyword == part) {
          if (locks.Locked(feature.keyword)) Skip(skipped, "media", part);
          else request.ppdOptions.emplace_back(feature.keyword, part);
          found = true;
        }
      }
    }
    if (!found) Bad("media", value, "\"" + part + "\" is not a page size, media type or tray of the printer");
  }
}

// A PPD option by its keyword: its choice must be one of the PPD's (a custom page size one the
// printer takes).
bool ApplyPpdOption(const std::string& name, const std::string& value, const qv::host::PpdFeatures& ppd,
                    qv::host::JobRequest& request) {
  for (const auto& feature : ppd.List()) {
    if (feature.keyword != name) continue;
    if (feature.keyword == "PageSize" || feature.keyword == "PageRegion") {
      std::string error;
      if (!ppd.CheckCustomPageSize(value, error)) Bad(name, value, error);
    }
    for (const auto& choice : feature.choices) {
      if (choice.keyword == value || (choice.keyword == "Custom" && strncasecmp(value.c_str(), "Custom.", 7) == 0)) {
        request.ppdOptions.emplace_back(name, value);
        return true;
      }
    }
    Bad(name, value, "is not a choice of the printer's " + name);
  }
  return false;
}

}  // namespace

void ApplyTextPlacement(const std::string& options, const qv::host::PpdFeatures& ppd, qv::host::JobRequest& request) {
  const QueueLocks locks(ppd);
  const std::string up = CupsOption(options, "number-up");
  if (!up.empty() && !locks.Locked("number-up")) {
    static constexpr std::pair<int, int> kCodes[] = {{2, 2}, {4, 3}, {6, 4}, {9, 5}, {16, 6}};
    const int pages = WholeNumber("number-up", up, 1, 16);
    for (const auto& [count, code] : kCodes) {
      if (count == pages) request.fields.emplace_back("pagesPerSheet", std::to_string(code));
    }
  }
  const std::string orientation = CupsOption(options, "orientation-requested");
  if ((orientation == "4" || orientation == "5") && !locks.Locked("orientation-requested")) {
    request.orientation = "landscape";
  }
}

std::string CupsOption(const std::string& options, const char* name) {
  ParsedOptions parsed(options);
  const char* value = cupsGetOption(name, parsed.count, parsed.options);
  return value != nullptr ? value : "";
}

std::vector<std::string> ApplyCupsOptions(const std::string& copies, const std::string& options,
                                          const qv::host::PpdFeatures& ppd, qv::host::JobRequest& request) {
  const int count = WholeNumber("copies", copies, 1, 9999);
  const QueueLocks locks(ppd);
  std::vector<std::string> skipped;
  ParsedOptions parsed(options);
  for (int i = 0; i < parsed.count; ++i) {
    const std::string name = parsed.options[i].name;
    const std::string value = parsed.options[i].value != nullptr ? parsed.options[i].value : "";
    // CUPS adds the options set on the queue to every job that lacks them, so a locked option
    // comes with ordinary jobs too: it is left out, never a reason to fail the job, and named
    // only when it asks for something else than the queue's own choice.
    if (locks.Locked(name) || (name == "sides" && locks.Locked("Duplex"))) {
      if (ppd.MarkedOption(name) != value) Skip(skipped, name, value);
      continue;
    }
    if (name.rfind("qv-", 0) == 0) {
      if (name.size() == 3) Bad(name, value, "names no device-mode field");
      request.fields.emplace_back(name.substr(3), value);
    } else if (name == "collate") {
      request.collate = IppBoolean(name, value);
    } else if (name == "multiple-document-handling") {
      if (value == "separate-documents-collated-copies") request.collate = true;
      else if (value == "separate-documents-uncollated-copies") request.collate = false;
      else if (value != "single-document" && value != "single-document-new-sheet")
        Bad(name, value, "is not a document handling CUPS knows");
    } else if (name == "sides") {
      if (value == "one-sided") request.duplex = "none";
      else if (value == "two-sided-long-edge") request.duplex = "long";
      else if (value == "two-sided-short-edge") request.duplex = "short";
      else Bad(name, value, "must be one-sided, two-sided-long-edge or two-sided-short-edge");
    } else if (name == "number-up") {
      // CUPS's own filters (pdftopdf, pstops) have placed the pages on the sheets already, before
      // the document reaches this filter; the value is checked here and not applied again.
      const int pages = WholeNumber(name, value, 1, 16);
      if (pages != 1 && pages != 2 && pages != 4 && pages != 6 && pages != 9 && pages != 16)
        Bad(name, value, "must be 1, 2, 4, 6, 9 or 16");
    } else if (name == "orientation-requested") {
      // Laid out by CUPS's filters too (texttopdf sets text on landscape pages, pdftopdf turns
      // pages that need it); turning the sheet again here would print the pages off it.
      WholeNumber(name, value, 3, 6);
    } else if (name == "media" || name == "media-size-name") {
      ApplyMedia(value, ppd, locks, request, skipped);
    } else if (name == "print-color-mode") {
      if (value == "color" || value == "auto") request.gray = false;
      else if (value == "monochrome" || value == "process-monochrome" || value == "auto-monochrome" ||
               value == "bi-level" || value == "process-bi-level")
        request.gray = true;
      else Bad(name, value, "must be color, monochrome or auto");
    } else if (!qv::host::ApplyTextOption(request.text, name, value)) {
      // The text options (cpi, lpi, columns, page-*, prettyprint, wrap) are CUPS's names for
      // laying out a text, not PPD features: any other name may be one.
      ApplyPpdOption(name, value, ppd, request);
    }
  }
  // CUPS's filters have made the copies already: collated ones as repeated pages, the others as
  // the document's own NumCopies request. The device mode carries uncollated copies (which the
  // plug-in only records); collated ones it would capture and send again, so they stay at one.
  if (count > 1 && !request.collate) request.copies = count;
  return skipped;
}

}  // namespace qv::server
