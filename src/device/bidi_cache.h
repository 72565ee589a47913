// A value that the printer's bidirectional support cached for the printer (such as the
// device's model name), with fallbacks: the printer's "PrinterDriverData\BidiCache" data, the
// user's "QVBIDIInfo" preset key, plain printer data, the default user's "QVBIDIInfo" key. The
// two user keys and plain printer data are consulted only when the printer names its preset
// ("QVRestrictedUserGuid"), because the keys' names need it.
#pragma once

#include "device/spooler_query.h"
#include "platform/win/types.h"

namespace qv::device {

class BidiCache {
 public:
  explicit BidiCache(HANDLE printer) : printer_(printer) {}
  BidiCache(const BidiCache&) = delete;
  BidiCache& operator=(const BidiCache&) = delete;
  virtual ~BidiCache() = default;

  // 1 with the value's bytes (a text ends with a terminator), its size and type; 0 otherwise.
  int GetCachedValue(const WCHAR* name, Block& outBlock, DWORD* outType);

 private:
  HANDLE printer_;
};

}  // namespace qv::device
