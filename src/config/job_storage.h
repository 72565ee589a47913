// Whether job storage may be used with the device options that the private devmode records.
#pragma once

#include "devmode/oem_devmode.h"

namespace qv::config {

// The retention and memory conditions, then the storage rule (0: a hard disk is needed; 1: the
// four storage flags for the device with or without disk; 2: always).
bool IsJobStorageAllowed(const OEMDevMode& devMode);

}  // namespace qv::config
