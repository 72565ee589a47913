// The device records (OEMPDev) that EnablePDEV made and DisablePDEV has not freed yet. When the
// module is unloaded with records still alive (a core driver that never disabled its device),
// the job state each still holds is released, so that no capture file (the whole job, a PIN
// among it) stays behind and no session is left open, and the records are freed.
#pragma once

#include "device_state/oem_pdev.h"

namespace qv::frame {

// Both raise std::bad_alloc only from AddLiveRecord, when the list cannot grow.
void AddLiveRecord(OEMPDev* pdev);
void RemoveLiveRecord(OEMPDev* pdev) noexcept;

}  // namespace qv::frame
