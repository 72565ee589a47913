// What a printer made from a PPD can do, in IPP's terms: the PPD's page sizes as PWG media names,
// its input slots, media types and output bins as IPP keywords, duplex, colour, resolutions and
// the finishings it offers, each with the PPD option that a job's IPP value marks. The driver
// callback fills PAPPL's record from it, and the job callback maps a job's attributes back with
// it, so both directions read one table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ppd_features.h"

namespace qv::app {

// A page size: the PPD's name and the PWG name clients use, with its size and imageable area
// in hundredths of millimetres (IPP's unit).
struct MediaSize {
  std::string ppd;
  std::string pwg;
  int width = 0, length = 0;
  int left = 0, bottom = 0, right = 0, top = 0;  // margins
};

// A PPD choice of a feature under the IPP keyword that stands for it.
struct KeywordChoice {
  std::string ppd;
  std::string ipp;
};

// An IPP "finishings" value and the PPD option that gives it.
struct Finishing {
  int ipp = 0;
  std::string feature;
  std::string choice;
};

struct Capabilities {
  std::string makeAndModel;
  std::vector<MediaSize> media;
  std::string defaultMedia;  // a PWG name of media
  struct CustomRange {
    int minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;
  };
  std::optional<CustomRange> custom;
  std::vector<KeywordChoice> sources, types, bins;  // InputSlot, MediaType, OutputBin
  std::string defaultSource, defaultType, defaultBin;
  bool duplex = false;
  bool color = false;
  std::vector<int> resolutions;  // dots per inch, from the Resolution feature
  std::string resolutionFeature;  // "Resolution", or empty when the PPD has none
  std::vector<KeywordChoice> resolutionChoices;  // "600dpi" -> "600"
  int defaultResolution = 600;
  std::vector<Finishing> finishings;
};

// The capabilities of the PPD. A PPD without page sizes still answers A4 (as the host lays a
// document out on it).
Capabilities CapabilitiesOf(const qv::host::PpdFeatures& ppd);

// The IPP keyword for a PPD choice name: lower case, words split at case changes, letters and
// digits split, anything else a hyphen ("Tray1" -> "tray-1", "ManualFeed" -> "manual-feed");
// a few choices have the name IPP gives them ("Auto" -> "auto", "Plain" -> "stationery").
std::string IppKeyword(std::string_view ppdChoice);

// Finds the entry whose IPP keyword (or PWG name) is name; null when there is none.
const KeywordChoice* FindIpp(const std::vector<KeywordChoice>& choices, std::string_view name);
const MediaSize* FindMedia(const Capabilities& capabilities, std::string_view pwg);

}  // namespace qv::app
