// The four things the core driver asks of the private device mode through the plug-in's
// DevMode method: its size (OEMDM_SIZE), a default record (OEMDM_DEFAULT), and a valid record
// made from the one it hands in (OEMDM_CONVERT, OEMDM_MERGE). Every record goes back in the
// stored form, 5096 bytes copied into pOEMDMOut.
#pragma once

#include "devmode_operations/merge.h"
#include "platform/ddk/devmode.h"
#include "platform/win/types.h"

namespace qv::config {
class CQVRenderCommon;
}

namespace qv::devmode {

// True on success (the DevMode method answers S_OK), false otherwise (E_FAIL); a failure leaves
// pOEMDMOut untouched. The param is usable when cbSize is at least sizeof(OEMDMPARAM), hPrinter
// and hModule are present and, with a nonzero cbBufSize, pOEMDMOut is. OEMDM_SIZE sets cbBufSize
// to 5096; every other mode needs cbBufSize of at least 5096; OEMDM_MERGE needs pOEMDMIn.
// common is handed to the upgrade records of a conversion. fallback, when given, is told whether
// and why a merge or conversion made a default record (see Merge).
bool DevModeOperation(qv::config::CQVRenderCommon* common, DWORD mode, OEMDMPARAM* param,
                      MergeFallback* fallback = nullptr);

}  // namespace qv::devmode
