// The core driver's services as the plug-in's code calls them.
#pragma once

#include "platform/ddk/driver_objects.h"
#include "platform/win/types.h"

inline constexpr int kFeatureOptionUnits = 256;  // option text, UTF-16 units with the zero
inline constexpr int kFeatureAnswerBytes = 256;  // the core driver's answer, ANSI

// Asks the core driver for the selected option of the printer-description feature `keyword`.
// 1 with the option in `option` (at most 255 units, terminated) and the core driver's ANSI
// answer in `answer`; -1 when the feature is absent (the core driver answered nothing) or when
// the device has no plug-in record or no core-driver interface, in which case the core driver
// is not asked. Both buffers are emptied first. A private device mode that the device holds
// in the expanded form is packed over itself first, since the core driver reads the stored
// form. Callers compare options without regard to case.
int GetFeatureSetting(DEVOBJ* pdevobj, const WCHAR* keyword, WCHAR option[kFeatureOptionUnits],
                      char answer[kFeatureAnswerBytes]);
