// Whether secure (encrypted) printing is possible on a printer.
#pragma once

#include "platform/win/types.h"

namespace qv::inject {

// False when printer data "DisableSecurePrinting" is nonzero; otherwise whether the key
// provider "SecurePrintKeyProviders" of key "PrinterDriverData\JCTData" can be read. Which
// provider it names does not matter here. False without a printer handle.
bool IsSecurePrintAvailable(HANDLE printer);

}  // namespace qv::inject
