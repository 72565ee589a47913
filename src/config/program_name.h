// The printing program's file name as the private device mode keeps it (`appFileName`: UTF-8,
// at most 15 bytes, cut by bytes when the name was longer) read as UTF-16, for everything that
// hands it on: the usage report, the preview application's "-appname" and the job settings
// record.
#pragma once

#include <string>

#include "devmode/oem_devmode.h"

namespace qv::config {

// The name up to its terminator or the field's end. A character that the cut left incomplete at
// the end is dropped; any other byte sequence that is not UTF-8 becomes U+FFFD.
std::u16string ProgramFileName(const OEMDevMode& dm);

}  // namespace qv::config
