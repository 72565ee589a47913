// The realistic private device mode that the device-mode benchmarks measure: defaults for
// portrait A4 colour, a watermark, user names, the printing program and a few page rules.
#pragma once

#include <vector>

#include "devmode/oem_devmode.h"
#include "platform/ddk/devmode.h"

namespace qv::bench {

// Portrait A4, colour, simplex, automatic source, plain paper, one copy, 600 dpi.
DEVMODEW RealisticPublicDevMode();
// The expanded record (kOEMDevModeSize bytes).
std::vector<BYTE> RealisticRecord();

}  // namespace qv::bench
