// The PPD functions of libcups are marked deprecated in favour of the destination API, which
// reads a queue's options from a running server; a driver reads its own file, so this file
// keeps them.
#include "host/ppd_features.h"

#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <cups/ppd.h>

namespace qv::host {

struct PpdFeatures::File {
  ppd_file_t* ppd = nullptr;
};

std::unique_ptr<PpdFeatures> PpdFeatures::FromBytes(std::string_view bytes, std::string& error) {
  const int fd = memfd_create("qv-ppd", MFD_CLOEXEC);
  if (fd < 0) {
    error = "cannot hold the PPD file in memory";
    return nullptr;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  ppd_file_t* ppd = done == bytes.size() ? ppdOpenFd(fd) : nullptr;
  close(fd);
  if (ppd == nullptr) {
    int line = 0;
    const ppd_status_t status = ppdLastError(&line);
    error = std::string("the PPD file cannot be read: ") + ppdErrorString(status) + " on line " + std::to_string(line);
    return nullptr;
  }
  ppdMarkDefaults(ppd);
  return std::unique_ptr<PpdFeatures>(new PpdFeatures(new File{ppd}));
}

PpdFeatures::~PpdFeatures() {
  ppdClose(file_->ppd);
  delete file_;
}

bool PpdFeatures::Mark(const std::string& feature, const std::string& option, std::string& error) {
  ppd_option_t* o = ppdFindOption(file_->ppd, feature.c_str());
  if (o == nullptr) {
    error = "the printer has no feature \"" + feature + "\"";
    return false;
  }
  if (ppdFindChoice(o, option.c_str()) == nullptr) {
    error = "feature \"" + feature + "\" has no option \"" + option + "\"";
    return false;
  }
  // libcups marks a custom size of any numbers (0, negative, infinite) and writes them into
  // the job as they are.
  const bool pageSize = strcasecmp(o->keyword, "PageSize") == 0 || strcasecmp(o->keyword, "PageRegion") == 0;
  if (pageSize && !CheckCustomPageSize(option, error)) {
    error = "feature \"" + feature + "\" option \"" + option + "\": " + error;
    return false;
  }
  ppdMarkOption(file_->ppd, feature.c_str(), option.c_str());
  return true;
}

bool PpdFeatures::MarkPageSize(const std::string& name, std::string& error) {
  if (!CheckCustomPageSize(name, error)) {
    error = "paper \"" + name + "\": " + error;
    return false;
  }
  if (!Mark("PageSize", name, error)) {
    error = "unknown paper \"" + name + "\"";
    return false;
  }
  return true;
}

namespace {

bool IsCustomSizeName(const std::string& name) {
  return strcasecmp(name.c_str(), "Custom") == 0 || strncasecmp(name.c_str(), "Custom.", 7) == 0;
}

// "WxH" and a unit, as libcups reads a custom size's name, but strictly: decimal numbers only
// (no "nan", "inf" or hexadecimal) and a unit it knows (it takes anything else for points).
bool WellFormedCustomSize(std::string_view text) {
  auto number = [&text]() {
    size_t at = 0, digits = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) ++digits;
    if (at < text.size() && text[at] == '.') {
      for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) ++digits;
    }
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      size_t exponent = at + 1, expDigits = 0;
      if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
      for (; exponent < text.size() && std::isdigit(static_cast<unsigned char>(text[exponent])); ++exponent) ++expDigits;
      if (expDigits == 0) return false;
      at = exponent;
    }
    text.remove_prefix(at);
    return true;
  };
  if (!number() || text.empty() || text.front() != 'x') return false;
  text.remove_prefix(1);
  if (!number()) return false;
  for (const char* unit : {"", "pt", "in", "ft", "cm", "mm", "m"}) {
    if (strcasecmp(std::string(text).c_str(), unit) == 0) return true;
  }
  return false;
}

// A length for a message: at most one decimal, none when it is whole.
std::string Length(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string out = text;
  if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
  return out;
}

}  // namespace

bool PpdFeatures::CheckCustomPageSize(const std::string& name, std::string& error) const {
  if (!IsCustomSizeName(name)) return true;
  ppd_size_t minimum{}, maximum{};
  const bool variable = ppdPageSizeLimits(file_->ppd, &minimum, &maximum) != 0 && file_->ppd->variable_sizes;
  const bool dotted = name.size() > 7;
  // ppdPageSize sets the custom size's numbers from a "Custom.WxH" name; "Custom" alone keeps
  // what was set last.
  const ppd_size_t* size = (!dotted || WellFormedCustomSize(std::string_view(name).substr(7)))
                               ? ppdPageSize(file_->ppd, name.c_str())
                               : nullptr;
  // Within a hundredth of a point of the limits: a size given in millimetres or inches comes
  // back from libcups as a float.
  constexpr double kSlack = 0.01;
  if (variable && size != nullptr && std::isfinite(size->width) && std::isfinite(size->length) &&
      size->width >= minimum.width - kSlack && size->width <= maximum.width + kSlack &&
      size->length >= minimum.length - kSlack && size->length <= maximum.length + kSlack) {
    return true;
  }
  if (!variable) {
    error = "the printer takes no custom page size";
    return false;
  }
  constexpr double kMillimetres = 25.4 / 72.0;
  error = "a custom page size must be from " +
          Length(minimum.width) + " x " + Length(minimum.length) + " to " + Length(maximum.width) + " x " +
          Length(maximum.length) + " points (" + Length(minimum.width * kMillimetres) + " x " +
          Length(minimum.length * kMillimetres) + " to " + Length(maximum.width * kMillimetres) + " x " +
          Length(maximum.length * kMillimetres) + " mm) wide and high, given as Custom.WxH with the unit pt, in, ft, cm, mm or m";
  return false;
}

std::optional<std::string> PpdFeatures::MarkedOption(std::string_view feature) const {
  const std::string keyword(feature);
  if (ppdFindOption(file_->ppd, keyword.c_str()) == nullptr) return std::nullopt;
  const ppd_choice_t* choice = ppdFindMarkedChoice(file_->ppd, keyword.c_str());
  if (choice == nullptr) return std::nullopt;
  return std::string(choice->choice);
}

namespace {

// The group a feature belongs to, looked for through the groups and their subgroups.
const char* GroupOf(const ppd_file_t* ppd, const ppd_option_t* option) {
  for (int g = 0; g < ppd->num_groups; ++g) {
    const ppd_group_t& group = ppd->groups[g];
    if (option >= group.options && option < group.options + group.num_options) return group.name;
    for (int s = 0; s < group.num_subgroups; ++s) {
      const ppd_group_t& sub = group.subgroups[s];
      if (option >= sub.options && option < sub.options + sub.num_options) return group.name;
    }
  }
  return "";
}

}  // namespace

std::optional<std::string> PpdFeatures::Keyword(const std::string& keyword) const {
  const ppd_attr_t* attr = ppdFindAttr(file_->ppd, keyword.c_str(), nullptr);
  if (attr == nullptr) return std::nullopt;
  return std::string(attr->value != nullptr ? attr->value : "");
}

std::vector<PpdFeature> PpdFeatures::List() const {
  std::vector<PpdFeature> out;
  for (ppd_option_t* o = ppdFirstOption(file_->ppd); o != nullptr; o = ppdNextOption(file_->ppd)) {
    PpdFeature feature{o->keyword, o->text, {}, GroupOf(file_->ppd, o)};
    for (int i = 0; i < o->num_choices; ++i) {
      feature.choices.push_back({o->choices[i].choice, o->choices[i].text, o->choices[i].marked != 0});
    }
    out.push_back(std::move(feature));
  }
  return out;
}

std::string PpdFeatures::EmitCode(Section section) const {
  std::string out;
  auto emit = [&](ppd_section_t part) {
    if (char* code = ppdEmitString(file_->ppd, part, 0.0f)) {
      out += code;
      free(code);
    }
  };
  switch (section) {
    case Section::kProlog: emit(PPD_ORDER_PROLOG); break;
    case Section::kDocumentSetup:
      emit(PPD_ORDER_DOCUMENT);
      emit(PPD_ORDER_ANY);
      break;
    case Section::kPageSetup: emit(PPD_ORDER_PAGE); break;
  }
  return out;
}

namespace {
PpdPageSize SizeOf(const ppd_size_t& s) {
  return {s.name, s.width, s.length, s.left, s.bottom, s.right, s.top};
}
}  // namespace

std::optional<PpdPageSize> PpdFeatures::MarkedPageSize() const {
  const ppd_size_t* size = ppdPageSize(file_->ppd, nullptr);
  if (size == nullptr) return std::nullopt;
  return SizeOf(*size);
}

std::optional<PpdPageSize> PpdFeatures::PageSize(std::string_view name) const {
  const std::string key(name);
  const ppd_size_t* size = ppdPageSize(file_->ppd, key.c_str());
  if (size == nullptr) return std::nullopt;
  return SizeOf(*size);
}

std::optional<PpdFeatures::CustomSizeLimits> PpdFeatures::CustomSizes() const {
  ppd_size_t minimum{}, maximum{};
  if (!file_->ppd->variable_sizes || ppdPageSizeLimits(file_->ppd, &minimum, &maximum) == 0) return std::nullopt;
  const float* margins = file_->ppd->custom_margins;
  return CustomSizeLimits{minimum.width, minimum.length, maximum.width, maximum.length,
                          margins[0],    margins[1],     margins[2],    margins[3]};
}

}  // namespace qv::host
