// The document-level hooks: DrvStartDoc, DrvStartPage, DrvEndDoc and DrvEscape with the
// driver's private escapes. Each finds the device through the surface, does the plug-in's work
// and calls the core driver's own implementation with the arguments it received.
#pragma once

#include "devmode/oem_devmode.h"
#include "device_state/oem_pdev.h"
#include "platform/ddk/driver_objects.h"
#include "platform/gdi/types.h"

namespace qv::hooks {

// Private escapes of the driver's own components.
inline constexpr ULONG kEscapeJobSettings = 3880;     // the job settings record
inline constexpr ULONG kEscapeImageableArea = 3881;   // six 32-bit geometry values
inline constexpr ULONG kEscapeManualDuplex = 3882;    // the manual-duplex record
inline constexpr ULONG kEscapePageRecord = 3883;      // the page record before each page
inline constexpr ULONG kEscapeCaptureOn = 3884;       // the watermark text follows
inline constexpr ULONG kEscapeCaptureOff = 3885;      // the watermark text has passed
inline constexpr ULONG kEscapeJobStorage = 3900;      // the job-storage data
inline constexpr ULONG kPageRecordBytes = 500;
inline constexpr ULONG kManualDuplexMinBytes = 60;
inline constexpr ULONG kManualDuplexRecordBytes = 64;
inline constexpr ULONG kImageableAreaBytes = 24;

BOOL StartDocHook(SURFOBJ* pso, LPWSTR documentName, DWORD jobId);
BOOL StartPageHook(SURFOBJ* pso);
BOOL EndDocHook(SURFOBJ* pso, FLONG flags);
ULONG EscapeHook(SURFOBJ* pso, ULONG escape, ULONG inputSize, PVOID input, ULONG outputSize, PVOID output);

// Removes the capture file and releases the secure-print and preview sessions: what the end of
// the document releases. Also for a document that ends without DrvEndDoc (a cancelled job, a
// failed start) when the device is disabled or the module unloads, so the capture (the whole
// job, a PIN among it) never stays behind. The last error is kept.
void ReleaseDocumentState(OEMPDev& pdev) noexcept;

// Whether the job's features need the journalled (EMF) path: page rules, combined media,
// printing on another paper size, booklet, N-up, manual duplex, mixed paper, a watermark,
// margin emulation, poster printing or the alternate letterhead.
bool JobNeedsEmfSpooling(DEVOBJ* pdevobj, const OEMDevMode* devmode);

}  // namespace qv::hooks
