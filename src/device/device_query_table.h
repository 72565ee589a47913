// The device facts that the bidi settings helper asks for, by object identifier.
#pragma once

#include <array>

#include "platform/win/types.h"

namespace qv::device {

struct DeviceQueryEntry {
  BYTE components[24];
  const char* key;
  BYTE count;
};

extern const std::array<DeviceQueryEntry, 6> kDeviceQueryTable;

}  // namespace qv::device
