// The compact date and time of the job header: year, month, day, hour, minute, second.
#pragma once

#include <string>

#include "platform/win/types.h"

namespace qv::inject {

// Appends the year in decimal (no padding), then month, day, hour, minute and second, each as
// two digits: 14 digits for years 1000 to 9999 ("20120305090703").
void AppendCompactDateTime(std::string& out, const SYSTEMTIME& time);

}  // namespace qv::inject
