// The merge of a private device mode into the current one, as the core driver asks for it
// with OEMDM_CONVERT and OEMDM_MERGE.
#pragma once

#include "devmode/record/oem_devmode.h"
#include "platform/ddk/devmode.h"
#include "platform/win/types.h"

namespace qv::config {
class CQVRenderCommon;
}

namespace qv::devmode {

inline constexpr const WCHAR* kUpgradeCompleteValue = u"UpgradeOEMDevModeComplete";
inline constexpr const WCHAR* kOldDriverVersionValue = u"OldDriverVersion";

// Fills record (zero-filled, 14000 bytes) from param->pOEMDMIn: a current record is merged
// field group by field group, an older layout is converted first (and, for OEMDM_CONVERT in
// the spooler, its upgrade recorded), tray and media numbers are translated after a conversion.
// A record that cannot be expanded or converted gives a default record: the merge still
// succeeds. May change the incoming record's duplex, the output dmTTOption and the public
// paper source and media type (upgrade). False with ERROR_INVALID_DATA only when param or
// record is missing.
bool Merge(qv::config::CQVRenderCommon* common, const OEMDMPARAM* param, OEMDevMode* record, DWORD mode);

// Step 10 of the merge: fills out from source group by group. sameVersion selects the column
// of each group (copied, or default / zero / from the public device mode). Groups that need the
// input public device mode are skipped without it (ERROR_INVALID_DATA is set).
void FillMergeGroups(const OEMDevMode& source, OEMDevMode& out, const OEMDMPARAM& param, DWORD mode);

// flipUp of a merged record: copied in manual duplex, otherwise derived from the stored
// orientation, duplex and pagesPerSheet.
DWORD MergedFlipUp(const OEMDevMode& source);

}  // namespace qv::devmode
