// The private device mode that the core driver keeps for a device (DEVOBJ.pOEMDM), read and
// written by the plug-in's per-device calls.
#pragma once

#include "devmode/devmode_zlib.h"
#include "devmode/oem_devmode.h"

namespace qv::frame {

// The working record expanded from the core driver's stored private device mode, in zlib's
// expanded buffer; null unless `stored` is a valid stored form: 5096 bytes announced, the stored
// signature, and a stream that expands to exactly one current 14000-byte record. The core
// driver's buffer is only as large as the stored form, so a record in the expanded form there
// (or an older, shorter layout) is refused rather than read past the buffer's end.
OEMDevMode* ExpandStoredDevMode(DevModeZLIB& zlib, const void* stored);

// Packs `record` and copies the 5096 stored bytes over `stored`; false (nothing written) when
// the record does not fit the stored form.
bool StoreDevMode(DevModeZLIB& zlib, OEMDevMode* record, void* stored);

}  // namespace qv::frame
