// Job facts read at the start of a document and at the first injection point: the storage
// hardware options, the names a stored job is kept under, the PIN given in the job's
// parameters, the spool data type, and the mark left on a job whose manual-duplex dialog was
// handled in a remote session.
#pragma once

#include "devmode/oem_devmode.h"
#include "device_state/oem_pdev.h"
#include "platform/ddk/driver_objects.h"
#include "platform/ddk/spooler_records.h"

namespace qv::config {

// Hard disk, job retention and installed memory from the printer description; switches off a
// public or stored hold that the storage rule does not allow with this hardware. Without a
// devmode: last error ERROR_INVALID_DATA.
void RefreshStorageFacts(DEVOBJ* pdevobj, OEMDevMode* devMode);
// The number an installed-memory option starts with ("64MB" 64, "MB256" 256, "128-256MB" 128).
DWORD InstalledMemoryFromOption(const WCHAR* option);

// wszJobUserName and wszJobName of the record for the job (needs a printer handle and dwJobId).
// Returns 1.
int PrepareStorageNames(DEVOBJ* pdevobj, OEMPDev* pdev, const WCHAR* documentName, OEMDevMode* devMode);

// The PIN given as "/p=<number>" in the job's parameters, or -1.
LONG PinFromJob(HANDLE printer, DWORD jobId);

// iSpoolDatatype from the printer's data type: 2 for "RAW", else 1; unchanged when the
// printer cannot be read.
void ReadSpoolDatatype(OEMPDev* pdev, HANDLE printer);

inline constexpr const char16_t* kRemoteDialogMarker = u"/d= MDDisplayed";
// In a remote session on Windows Server 2003, puts the marker before the job's parameters so
// the spooler side knows the dialog was shown; true then (also when the job cannot be read).
bool MarkRemoteSessionJob(HANDLE printer, const JOB_INFO_2W* job);

}  // namespace qv::config
