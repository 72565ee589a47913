// The value tables of the private device mode and the small rules that read its codes.
#pragma once

#include <span>
#include <string_view>

#include "platform/win/types.h"

// Option keywords of the printer description, by position: the index stored in the record is
// the position of the selected option (compared exactly, with case), 0 when none matches.
inline constexpr std::string_view kPrinterModels[] = {"MODEL_NOT_NEEDED", "QVKRM5",  "QVR2100", "QVR2150",
                                                      "QVR3100",          "QVR3150", "QVPX4410"};
inline constexpr std::string_view kColorModes[] = {"INVALID_COLOR_MODE", "MONOCHROME_MODE", "COLOR_MODE"};
inline constexpr std::string_view kPdlTypes[] = {"INVALID_PDL", "PDL_PCL5", "PDL_PCL6",
                                                 "PDL_PS",      "PDL_PCL3", "PDL_QVGL2"};
inline constexpr std::string_view kMaxResolutions[] = {"PDM_INVALID_RESOLUTION", "PDM_150DPI", "PDM_300DPI",
                                                       "PDM_600DPI", "PDM_1200DPI"};

// Position of keyword in table; 0 when it is none of them.
DWORD TableIndex(std::span<const std::string_view> table, std::string_view keyword);

inline DWORD PrinterModelIndex(std::string_view option) { return TableIndex(kPrinterModels, option); }
inline DWORD ColorModeIndex(std::string_view option) { return TableIndex(kColorModes, option); }
inline DWORD PdlTypeIndex(std::string_view option) { return TableIndex(kPdlTypes, option); }
inline DWORD MaxResolutionIndex(std::string_view option) { return TableIndex(kMaxResolutions, option); }

// pagesPerSheet codes 1..6 stand for 1, 2, 4, 6, 9 and 16 pages; any other code counts as one
// page (the page count of the document hooks).
int PagesPerSheet(DWORD code);
// The code for that many pages a sheet (1, 2, 4, 6, 9, 16); 0 for any other number.
DWORD PagesPerSheetCode(int pages);
// The N-up placement also reads code 7 as sixteen pages.
int NupPlacementPages(DWORD code);
// Two and six pages to a sheet turn the sheet against the page.
inline bool IsRotatingNup(DWORD code) { return code == 2 || code == 4; }

// The public dmDuplex that a record's binding stands for: booklets bind on the short edge
// (DMDUP_HORIZONTAL); otherwise flipUp 0 gives DMDUP_VERTICAL for an unturned portrait page and
// flipUp 1 for an unturned landscape page; every other case gives DMDUP_HORIZONTAL.
SHORT DuplexForBinding(DWORD booklet, DWORD flipUp, DWORD pagesPerSheet, SHORT orientation);

// flipUp derived from a record's orientation, duplex and pagesPerSheet (when it is not in manual
// duplex): a page is turned when exactly one of landscape and a rotating N-up holds; a turned
// page has flipUp 1 with DMDUP_VERTICAL, an unturned one with DMDUP_HORIZONTAL.
DWORD FlipUpForDuplex(SHORT orientation, SHORT duplex, DWORD pagesPerSheet);
