// The decisions that a job must be duplexed by hand because the duplex unit cannot take its
// media type, form or custom size; the constrained forms that exclude alternate letterhead; and
// the manual-duplex dialog data that escapes 3882 and 3900 hand to the driver's dialog.
#pragma once

#include <string>
#include <vector>

#include "devmode/oem_devmode.h"
#include "device_state/oem_pdev.h"
#include "platform/ddk/devmode.h"
#include "platform/ddk/spooler_records.h"
#include "platform/win/types.h"

namespace qv::config {

// Paper sizes in printer data "QVFormCount"/"QVFORMINFOREGDATA", a user form, or a custom size
// outside the ranges of "QVCustomPaperSizeDimensions": manualDuplex and bManualDuplexForMedia
// become 1. Only while manual duplex is allowed and off, the job is duplex and not printed on
// pre-printed paper.
void CheckManualDuplexForForm(OEMPDev* pdev, OEMDevMode* devMode, const DEVMODEW* publicDM, HANDLE printer);
// The job's media types among "QVMediaTypeInfoRegKey": the same.
void CheckManualDuplexForMedia(OEMPDev* pdev, OEMDevMode* devMode, const DEVMODEW* publicDM, HANDLE printer);
// "QVCONSTRAINTFORMINFOREGDATA" lists the paper size: bAlternateLetterHead = 0.
void CheckConstrainedForms(OEMPDev* pdev, const DEVMODEW* publicDM, HANDLE printer);

inline constexpr int kRangeInvalid = 0;
inline constexpr int kRangeFits = 1;
inline constexpr int kRangeOutside = 2;
// Whether the page fits the range text "AxB_CxD" (inches: smallest width x length, largest
// width x length). A page that matches a large form whose half is a known form is measured as
// that half.
int CheckCustomSizeRange(HANDLE printer, const WCHAR* range, const DEVMODEW* publicDM);
// The same against a given form list (tests and the check share it).
int CheckCustomSizeRange(const std::vector<FORM_INFO_1W>& forms, const WCHAR* range, LONG paperLength,
                         LONG paperWidth);
// When the last form of size (width, length) (tenths of a millimetre) is a large form with a
// known half (A3 -> A4, 11x17 -> LETTER, ...), length and width become the half's. True then.
bool HalfSizeForm(const std::vector<FORM_INFO_1W>& forms, LONG& paperLength, LONG& paperWidth);

// The printer's forms (EnumFormsW level 1); names point into storage.
std::vector<FORM_INFO_1W> ReadForms(HANDLE printer, std::vector<BYTE>& storage);
// "count" then "list": up to count 32-bit values (fewer when the list is shorter).
std::vector<DWORD> ReadPrinterDataList(HANDLE printer, const WCHAR* countName, const WCHAR* listName);

// Raw spooling is possible: the page fits the custom range and the printing program does not
// forbid it.
bool CanSpoolRaw(DEVOBJ* pdevobj);

// Whether the back side is printed turned, from the orientation, pages per sheet and binding.
bool IsBackSideTurned(const OEMPDev* pdev, const OEMDevMode* devMode);

// Offsets of the manual-duplex dialog data, relative to its start.
inline constexpr std::size_t kDuplexOffsetPairs = 1536;  // 3 x (u32, u32)
inline constexpr std::size_t kDuplexWanted = 1560;
inline constexpr std::size_t kDuplexModal = 1564;
inline constexpr std::size_t kDuplexEvenFirst = 1568;
inline constexpr std::size_t kDuplexCleared = 1584;
inline constexpr std::size_t kDuplexDataBytes = 1588;
// Writes the data at output; the offset pair of each group for face-up or face-down output,
// rotated or not.
void FillManualDuplexData(BYTE* output, BOOL rotated, const OEMPDev* pdev, const OEMDevMode* devMode);

}  // namespace qv::config
