// The device-management configuration: the administrator's "Duplex" item.
#pragma once

#include "config/common.h"
#include "platform/win/types.h"

namespace qv::config {

// Derives from the common object; its device-management members stay empty here.
class CQVDMCConfig : public CQVCommon {};

// The printer data "Duplex" of key "DMCDriverData\Printing\DevModeItems": true with a new text
// (FreeBlock); false, with *text null, when it cannot be read.
bool ReadDuplexItem(HANDLE printer, WCHAR** text);

}  // namespace qv::config
