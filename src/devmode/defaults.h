// The default private device mode.
#pragma once

#include <string_view>

#include "devmode/oem_devmode.h"
#include "platform/ddk/devmode.h"

// Writes every default into record, which the caller has zero-filled. The public copies, the
// paper pairs, the separator paper and printOnPaperSize come from param->pPublicDMIn (when the
// core driver gives none, from an all-zero public device mode); storeUserName (upper case) and
// separatorUserName from the current user's name (empty when there is none); metricLocale from
// the user's country. False with the last error ERROR_INVALID_DATA when param or record is null.
bool Defaults(const OEMDMPARAM* param, OEMDevMode* record);

// metricLocale for a LOCALE_ICOUNTRY text, read as a number the way the platform's text-to-int
// reads it: 0 for the Letter-paper countries (0 to 2, 50 to 59, 500 to 599), 1 for every other
// code, a negative one included.
DWORD MetricLocaleForCountry(std::u16string_view country);

// The fixed identification block that the defaults write at tagBlock.
extern const BYTE kDefaultTagBlock[64];
