// The numbered tray and media lists of the upgrade records: parsing the previous driver
// release's binary lists and building the multi-strings the lists are kept in.
//
// The previous release's format ("QVTRAYINFOREGDATA", "QVMEDIAINFOREGDATA"): entries one after
// the other without alignment, each a UTF-16 name ended by a 16-bit zero, one byte that is
// skipped, and the entry's number as a little-endian u32. The terminator is found by scanning
// for two consecutive zero bytes; when they start at an odd offset from the entry's start (the
// high byte of the last character and the terminator's first byte), the name ends one byte
// later.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/win/types.h"

namespace qv::devmode {

// Units per name in the lists, terminator included.
inline constexpr DWORD kTrayNameWidth = 25;
inline constexpr DWORD kMediaNameWidth = 65;
// The least bytes one entry takes: a terminator, the skipped byte and the number.
inline constexpr DWORD kMinimumEntryBytes = 7;

struct ParsedUpgradeList {
  DWORD width = 0;
  DWORD count = 0;  // entries kept: the count asked for, at most what the value can hold
  // count names of width units each (zero-filled) and count numbers; entries that were not
  // parsed stay empty with number 0.
  std::vector<WCHAR> names;
  std::vector<LONG> numbers;
  DWORD parsed = 0;  // entries read before the value ended or an entry did not fit

  std::u16string_view Name(DWORD i) const;
};

// Parses count entries of value. A count beyond what the value can hold (one entry takes at
// least kMinimumEntryBytes) is cut to that, so an outside count cannot make the lists huge. Never reads beyond the value and never stores more than
// width - 1 units per name: a name without double zero inside the value, one too long for the
// width, or an entry whose number lies beyond the value ends the parsing.
ParsedUpgradeList ParseUpgradeList(std::span<const BYTE> value, DWORD count, DWORD width);

// The REG_MULTI_SZ block of count names of width units each: every name up to its terminator,
// with its terminator, then one more terminator. *size = sum of (2 x length + 2) + 2 bytes.
// False (no block) when a name fills its width without terminator.
bool BuildMultiSz(const WCHAR* names, DWORD count, DWORD width, std::unique_ptr<BYTE[]>* block, DWORD* size);

}  // namespace qv::devmode
