// The capture file: a copy of everything the core driver writes for a job that is sent again
// for its remaining copies or handed to the secure-print library at the end of the document.
// It holds the whole job, a PIN among it, so it is made for its owner only and never outlives
// the document, the device or the module.
//
// Its name is kept in the record's `szCaptureFile` as UTF-8 (at most 259 bytes), never in the
// ANSI code page: a temporary folder whose name that code page cannot spell ("C:\Users\Łukasz"
// under 1252) must still hold the capture.
#pragma once

#include <string>

#include "device_state/oem_pdev.h"

namespace qv::hooks {

// Makes an empty capture file in the temporary folder and names it in the record, with
// `bCaptureToFile` set. False, with the last error set and the record unchanged, when the
// folder cannot be found, the file cannot be made or its name does not fit the record.
bool MakeCaptureFile(OEMPDev& pdev);

// The capture file's name in UTF-16; empty when the record names none.
std::u16string CaptureFileName(const OEMPDev& pdev);

// Appends the bytes to the capture file; the count appended. A count short of `size` leaves
// the reason in the last error. Allocates nothing, so WritePrinter can call it in any state.
DWORD AppendToCapture(const OEMPDev& pdev, const void* bytes, DWORD size);

// Sends the captured job to the printer `times` more times, in pieces of 4096 bytes. False, with
// the last error set, as soon as the file cannot be opened or read or the spooler takes fewer
// bytes than a piece: a copy that cannot be sent whole is not sent as a part.
bool ResendCapture(HANDLE printer, const OEMPDev& pdev, int times);

// Deletes the capture file and clears its name and `bCaptureToFile`.
void ForgetCaptureFile(OEMPDev& pdev);

}  // namespace qv::hooks
