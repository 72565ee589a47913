// The private escape records that the host sends as the driver's own components do, and the
// host's copies request: functions of their inputs to bytes, so they test without a machine.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "platform/win/types.h"

namespace qv::host {

inline constexpr size_t kPageRecordSize = 500;       // escape 3883
inline constexpr size_t kManualDuplexRecordSize = 64;  // escape 3882

// One side of a booklet sheet as the page record describes it.
struct BookletRecordFields {
  DWORD sheetWidth = 0, sheetLength = 0;  // the upright sheet in device pixels
  bool landscapePages = false;
  int documentPages = 0;
  int firstHalf = 0, secondHalf = 0;  // pages of the sheet's upper and lower half; above documentPages: blank
  int side = 0;                       // the sheet side's number, from 1
  bool lastSide = false;
};

// The page record of escape 3883 for a booklet sheet side: +0 and +4 the booklet margin pair and
// +8 and +12 the page size (both the sheet's size, so the plug-in's watermark shrinks to about a
// half and clips to each half), +16 the side indicator (1: the second half carries a portrait
// page, 2: a landscape one), +20 the document's pages, +24 the page of the second half, +28 the
// page of the first half, +44 1 on the last side, +52 the side's number, +72 the page kind
// (1 portrait, 2 landscape), +76 the half flags (2: the first half carries a page, 1: the
// second).
std::array<BYTE, kPageRecordSize> BookletPageRecord(const BookletRecordFields& fields);

// The manual-duplex record of escape 3882: +28 manual duplex 1, +32 the orientation, +40 1 on
// the back-side pass, +44 the dialog wanted 1, +52 1 for a job of several pages, +56 0 (not
// simplex).
std::array<BYTE, kManualDuplexRecordSize> ManualDuplexRecord(SHORT orientation, bool backSide, bool severalPages);

// "<< /NumCopies n /Collate b >> setpagedevice" and a line end; empty for one copy.
std::string CopiesRequest(int copies, bool collate);

}  // namespace qv::host
