// Records of the older layouts, written from the position table of the layouts (kept here,
// apart from the converters' own table, so that a slip in either shows up).
#pragma once

#include <vector>

#include "devmode/oem_devmode.h"

namespace qv::testing {

inline constexpr DWORD kOlderVersions[] = {0x00010014, 0x00010015, 0x00010016, 0x00010017,
                                           0x00010018, 0x00010019, 0x00010020};

// Bytes a record of that layout has (the end of the last field a converter reads).
DWORD OlderLayoutLength(DWORD version);

// Where the field at target (a row of the table) lies in the older layout; 0 when absent.
DWORD OlderPosition(DWORD target, DWORD version);

// An expanded record of the older layout: the blocks of current placed at their older
// positions, the header 5096 / 0x51564544 / version, every other byte zero.
std::vector<BYTE> WriteOlderRecord(const OEMDevMode& current, DWORD version);

// What converting that record onto defaults gives: the defaults with every copied block of
// current laid over them.
OEMDevMode ExpectedConversion(const OEMDevMode& current, const OEMDevMode& defaults, DWORD version);

}  // namespace qv::testing
