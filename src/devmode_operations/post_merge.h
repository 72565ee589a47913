// What follows a merge (OEMDM_CONVERT and OEMDM_MERGE): the user and program facts written into
// the merged record, the public device mode's corrections (combined media, the resolution of
// very large pages, the duplex of a raw-spooled conversion) and the printer's job counter.
#pragma once

#include "devmode/oem_devmode.h"
#include "platform/ddk/devmode.h"
#include "platform/win/types.h"

namespace qv::devmode {

inline constexpr const WCHAR* kCombinedMediaStatusValue = u"CombinedMediaStatus";
inline constexpr const WCHAR* kJobCountValue = u"iJobCount";
inline constexpr DWORD kMaxLargePageDots = 32767;

// After OEMDM_CONVERT: when the record is spooled raw (spoolPath 1) and the input public
// dmDuplex is not simplex, it is recomputed from the record's booklet, flipUp and pagesPerSheet
// and the input orientation; the output dmDuplex then takes the input's value. Always true.
bool AdjustDuplex(const OEMDMPARAM* param, OEMDevMode* record);

// The user's names and domain, the program's identity and flags ("AppName" remembered for the
// spooler), remoteQueue, combined media, the large-page resolution and the job counter
// "iJobCount" in the printer's own key (jobCounterNew 1 when it is made). Reads the incoming
// record again from param->pOEMDMIn.
void PostMerge(DWORD mode, const OEMDMPARAM* param, OEMDevMode* record);

// The print quality for a page of width x height tenths of a millimetre: while the larger side
// in dots (single precision, truncated) exceeds 32767, the quality is halved, stopping as soon
// as it is 150 or less.
SHORT LimitLargePageQuality(LONG width, LONG height, SHORT quality);

}  // namespace qv::devmode
