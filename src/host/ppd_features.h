// The printer's features from its PPD file, read with libcups: the options a user marks (as
// "lp -o" does), the marked option of a feature as the core driver answers it to the plug-in,
// the list that "--list" shows, and the marked page size with its imageable area.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::host {

struct PpdChoice {
  std::string keyword;
  std::string text;
  bool marked = false;
};

struct PpdFeature {
  std::string keyword;
  std::string text;
  std::vector<PpdChoice> choices;
  std::string group;  // the keyword of its group ("InstallableOptions" for the printer's equipment)
};

// A page size in points: the sheet and its imageable area (left, bottom, right, top).
struct PpdPageSize {
  std::string name;
  double width = 0, length = 0;
  double left = 0, bottom = 0, right = 0, top = 0;
};

class PpdFeatures {
 public:
  // Reads the PPD from its bytes, with the defaults marked; null with libcups's reason.
  static std::unique_ptr<PpdFeatures> FromBytes(std::string_view bytes, std::string& error);
  ~PpdFeatures();
  PpdFeatures(const PpdFeatures&) = delete;
  PpdFeatures& operator=(const PpdFeatures&) = delete;

  // Marks the option of the feature; false with a message naming the unknown feature or
  // option (keywords compared as libcups does, without regard to case), or the custom page
  // size that the printer cannot take (CheckCustomPageSize).
  bool Mark(const std::string& feature, const std::string& option, std::string& error);
  // Marks the page size as a job's paper; false with "unknown paper ..." or the custom size's
  // message.
  bool MarkPageSize(const std::string& name, std::string& error);
  // A page size name that asks for a custom size ("Custom" or "Custom.WxH" with the unit pt,
  // in, ft, cm, mm or m, points when none) must be well-formed, finite and within the PPD's
  // custom size range (*ParamCustomPageSize, *MaxMediaWidth/Height); false with the reason and
  // the range, for the caller to put after the value. Any other name passes.
  bool CheckCustomPageSize(const std::string& name, std::string& error) const;
  // The marked option's keyword of the feature; nullopt when the PPD has no such feature.
  std::optional<std::string> MarkedOption(std::string_view feature) const;
  // Every feature with its choices, in the PPD's order.
  std::vector<PpdFeature> List() const;
  // The value of a main keyword of the PPD ("*QVLockedOptions: \"...\""), quotes removed;
  // nullopt when the PPD has none.
  std::optional<std::string> Keyword(const std::string& keyword) const;
  // The marked page size (or the PPD's default); nullopt when the PPD defines none.
  std::optional<PpdPageSize> MarkedPageSize() const;
  // The PostScript code of the marked options for a part of the job, each in the feature
  // wrappers libcups writes ("%%BeginFeature"... with "stopped cleartomark"); empty when none.
  enum class Section { kProlog, kDocumentSetup, kPageSetup };
  std::string EmitCode(Section section) const;
  // The smallest and largest custom page size (width and length in points; the margins are the
  // PPD's hardware margins); nullopt when the PPD takes no custom sizes.
  struct CustomSizeLimits {
    double minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;
    double left = 0, bottom = 0, right = 0, top = 0;
  };
  std::optional<CustomSizeLimits> CustomSizes() const;
  // The page size of that name; nullopt when the PPD lacks it.
  std::optional<PpdPageSize> PageSize(std::string_view name) const;

 private:
  struct File;
  explicit PpdFeatures(File* file) : file_(file) {}
  File* file_;
};

}  // namespace qv::host
