#include "capabilities.h"

#include <cups/cups.h>
#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qv::app {

namespace {

int Hundredths(double points) { return static_cast<int>(std::lround(points * 2540.0 / 72.0)); }

bool IsOff(const std::string& choice) {
  for (const char* off : {"None", "Off", "False", "NoStaple", "NoPunch", "NoFold"}) {
    if (strcasecmp(choice.c_str(), off) == 0) return true;
  }
  return false;
}

bool NameIs(const std::string& keyword, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (strcasecmp(keyword.c_str(), name) == 0) return true;
  }
  return false;
}

std::vector<KeywordChoice> KeywordChoices(const qv::host::PpdFeature& feature, std::string& marked) {
  std::vector<KeywordChoice> choices;
  for (const auto& choice : feature.choices) {
    choices.push_back({choice.keyword, IppKeyword(choice.keyword)});
    if (choice.marked) marked = choices.back().ipp;
  }
  return choices;
}

}  // namespace

std::string IppKeyword(std::string_view ppdChoice) {
  static const struct {
    const char* ppd;
    const char* ipp;
  } kKnown[] = {{"Auto", "auto"},         {"AutoSelect", "auto"},       {"Manual", "manual"},
                {"ManualFeed", "manual"}, {"Plain", "stationery"},      {"Transparency", "transparency"},
                {"Glossy", "photographic-glossy"}, {"Upper", "top"},    {"Lower", "bottom"}};
  for (const auto& known : kKnown) {
    if (ppdChoice.size() == std::strlen(known.ppd) &&
        strncasecmp(ppdChoice.data(), known.ppd, ppdChoice.size()) == 0) {
      return known.ipp;
    }
  }
  std::string keyword;
  char previous = 0;
  for (const char c : ppdChoice) {
    const bool alnum = std::isalnum(static_cast<unsigned char>(c)) != 0;
    const bool split = !keyword.empty() && keyword.back() != '-' &&
                       ((std::isdigit(static_cast<unsigned char>(c)) && std::isalpha(static_cast<unsigned char>(previous))) ||
                        (std::isalpha(static_cast<unsigned char>(c)) && std::isdigit(static_cast<unsigned char>(previous))) ||
                        (std::isupper(static_cast<unsigned char>(c)) && std::islower(static_cast<unsigned char>(previous))));
    if (!alnum) {
      if (!keyword.empty() && keyword.back() != '-') keyword += '-';
    } else {
      if (split) keyword += '-';
      keyword += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    previous = c;
  }
  while (!keyword.empty() && keyword.back() == '-') keyword.pop_back();
  return keyword.empty() ? "default" : keyword;
}

Capabilities CapabilitiesOf(const qv::host::PpdFeatures& ppd) {
  Capabilities caps;
  caps.makeAndModel = ppd.Keyword("NickName").value_or(ppd.Keyword("ModelName").value_or("QV PostScript printer"));
  const std::string markedSize = ppd.MarkedPageSize() ? ppd.MarkedPageSize()->name : "";
  for (const auto& feature : ppd.List()) {
    const std::string& name = feature.keyword;
    if (name == "PageSize") {
      for (const auto& choice : feature.choices) {
        const auto size = ppd.PageSize(choice.keyword);
        if (!size || size->width <= 0 || size->length <= 0) continue;
        MediaSize media;
        media.ppd = choice.keyword;
        media.width = Hundredths(size->width);
        media.length = Hundredths(size->length);
        media.left = Hundredths(size->left);
        media.bottom = Hundredths(size->bottom);
        media.right = Hundredths(size->width - size->right);
        media.top = Hundredths(size->length - size->top);
        if (const pwg_media_t* known = pwgMediaForPPD(choice.keyword.c_str()); known != nullptr && known->pwg) {
          media.pwg = known->pwg;
          // A PPD gives sizes in whole points; clients compare the PWG size's own numbers.
          if (std::abs(known->width - media.width) <= 100 && std::abs(known->length - media.length) <= 100) {
            media.width = known->width;
            media.length = known->length;
          }
        } else if (const pwg_media_t* bySize = pwgMediaForSize(media.width, media.length);
                   bySize != nullptr && bySize->pwg) {
          media.pwg = bySize->pwg;
        }
        if (media.pwg.empty() || FindMedia(caps, media.pwg) != nullptr) continue;
        if (choice.keyword == markedSize) caps.defaultMedia = media.pwg;
        caps.media.push_back(std::move(media));
      }
    } else if (name == "InputSlot") {
      caps.sources = KeywordChoices(feature, caps.defaultSource);
    } else if (name == "MediaType") {
      caps.types = KeywordChoices(feature, caps.defaultType);
    } else if (name == "OutputBin") {
      caps.bins = KeywordChoices(feature, caps.defaultBin);
    } else if (name == "Duplex") {
      for (const auto& choice : feature.choices) caps.duplex |= !IsOff(choice.keyword);
    } else if (NameIs(name, {"ColorModel", "QVColorMode"})) {
      for (const auto& choice : feature.choices) {
        caps.color |= strcasestr(choice.keyword.c_str(), "color") != nullptr ||
                      strcasestr(choice.keyword.c_str(), "rgb") != nullptr ||
                      strcasestr(choice.keyword.c_str(), "cmyk") != nullptr;
      }
    } else if (name == "Resolution") {
      caps.resolutionFeature = name;
      for (const auto& choice : feature.choices) {
        const int dpi = std::atoi(choice.keyword.c_str());
        if (dpi <= 0) continue;
        caps.resolutions.push_back(dpi);
        caps.resolutionChoices.push_back({choice.keyword, std::to_string(dpi)});
        if (choice.marked) caps.defaultResolution = dpi;
      }
    } else if (NameIs(name, {"StapleLocation", "Staple", "Stapling", "StapleWhen"})) {
      for (const auto& choice : feature.choices) {
        if (!IsOff(choice.keyword)) {
          caps.finishings.push_back({IPP_FINISHINGS_STAPLE, name, choice.keyword});
          break;
        }
      }
    } else if (NameIs(name, {"Punching", "Punch", "PunchMedia"})) {
      for (const auto& choice : feature.choices) {
        if (!IsOff(choice.keyword)) {
          caps.finishings.push_back({IPP_FINISHINGS_PUNCH, name, choice.keyword});
          break;
        }
      }
    }
  }
  if (caps.media.empty()) caps.media.push_back({"A4", "iso_a4_210x297mm", 21000, 29700, 0, 0, 0, 0});
  if (caps.defaultMedia.empty()) caps.defaultMedia = caps.media.front().pwg;
  if (caps.resolutions.empty()) caps.resolutions.push_back(caps.defaultResolution);
  if (const auto custom = ppd.CustomSizes()) {
    caps.custom = Capabilities::CustomRange{Hundredths(custom->minWidth), Hundredths(custom->minLength),
                                            Hundredths(custom->maxWidth), Hundredths(custom->maxLength)};
  }
  return caps;
}

const KeywordChoice* FindIpp(const std::vector<KeywordChoice>& choices, std::string_view name) {
  for (const auto& choice : choices) {
    if (choice.ipp == name) return &choice;
  }
  return nullptr;
}

const MediaSize* FindMedia(const Capabilities& capabilities, std::string_view pwg) {
  for (const auto& media : capabilities.media) {
    if (media.pwg == pwg) return &media;
  }
  return nullptr;
}

}  // namespace qv::app
