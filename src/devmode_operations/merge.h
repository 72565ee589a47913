// The merge of a private device mode into the current one, as the core driver asks for it
// with OEMDM_CONVERT and OEMDM_MERGE.
#pragma once

#include "devmode/convert_devmode.h"
#include "devmode/oem_devmode.h"
#include "platform/ddk/devmode.h"
#include "platform/win/types.h"

namespace qv::config {
class CQVRenderCommon;
}

namespace qv::devmode {

inline constexpr const WCHAR* kUpgradeCompleteValue = u"UpgradeOEMDevModeComplete";
inline constexpr const WCHAR* kOldDriverVersionValue = u"OldDriverVersion";

// Why a merge made a default record instead of using the incoming one. The driver falls back
// without a word; a support tool says why.
struct MergeFallback {
  enum class Cause {
    kNone,           // the incoming record was used
    kNoRecord,       // pOEMDMIn is missing
    kNotExpanded,    // pOEMDMIn is not a stored form whose stream expands to a record
    kConvertFailed,  // an older layout whose conversion failed (see convert)
    kWrongLength,    // no converter reads it and it is not a 14000-byte record
  };
  Cause cause = Cause::kNone;
  DWORD size = 0;     // dwSize of the expanded incoming record (kConvertFailed, kWrongLength)
  DWORD version = 0;  // its dwVersion, after the merge's own adjustments
  DWORD length = 0;   // its expanded length
  ConvertFailure convert;
};

// Fills record (zero-filled, 14000 bytes) from param->pOEMDMIn: a current record is merged
// field group by field group, an older layout is converted first (and, for OEMDM_CONVERT in
// the spooler, its upgrade recorded), tray and media numbers are translated after a conversion.
// A record that cannot be expanded or converted gives a default record: the merge still
// succeeds. May change the incoming record's duplex, the output dmTTOption and the public
// paper source and media type (upgrade). False with ERROR_INVALID_DATA only when param or
// record is missing. fallback, when given, is told whether and why the defaults were used.
bool Merge(qv::config::CQVRenderCommon* common, const OEMDMPARAM* param, OEMDevMode* record, DWORD mode,
           MergeFallback* fallback = nullptr);

// Step 10 of the merge: fills out from source group by group. sameVersion selects the column
// of each group (copied, or default / zero / from the public device mode). Groups that need the
// input public device mode are skipped without it (ERROR_INVALID_DATA is set).
void FillMergeGroups(const OEMDevMode& source, OEMDevMode& out, const OEMDMPARAM& param, DWORD mode);

// flipUp of a merged record: copied in manual duplex, otherwise derived from the stored
// orientation, duplex and pagesPerSheet.
DWORD MergedFlipUp(const OEMDevMode& source);

}  // namespace qv::devmode
