// The manual-duplex dialog: when a job is duplexed by hand, the driver's dialog component tells
// the user when and how to turn the stack over. Escape 3882 brings the request (a 64-byte
// record); the dialog itself is the export "BDisplayDialog" of a sibling component file.
#pragma once

#include <cstddef>
#include <string>

#include "devmode/oem_devmode.h"
#include "device_state/oem_pdev.h"
#include "platform/win/types.h"

namespace qv::inject {

// The request record of escape 3882 (byte offsets of the fields read or changed here).
inline constexpr std::size_t kDuplexRequestBytes = 64;
inline constexpr std::size_t kRequestManualDuplex = 28;  // i32: manual duplex requested
inline constexpr std::size_t kRequestOrientation = 32;   // i16: the job's orientation
inline constexpr std::size_t kRequestBackSide = 40;      // u32: nonzero on the back-side pass
inline constexpr std::size_t kRequestDialogWanted = 44;  // u32: set to 0 when no dialog is shown from here

// The dialog data record handed to the component (byte offsets); the manual-duplex data from
// 1536 on is laid out by qv::config::FillManualDuplexData.
inline constexpr std::size_t kDialogRecordBytes = 1592;
inline constexpr std::size_t kDialogPathUnits = 256;
inline constexpr std::size_t kDialogFirstResource = 0;     // wchar[256]
inline constexpr std::size_t kDialogHelpReference = 512;   // wchar[256]
inline constexpr std::size_t kDialogSecondResource = 1024; // wchar[256]
inline constexpr std::size_t kDialogOffsets = 1536;        // 6 x i32, all nonzero for a dialog
inline constexpr std::size_t kDialogPrinter = 1576;        // the printer handle

// The component's export: the record (a copy of it), 1, and the component's own module handle;
// 1 when the dialog stays open after the call, so the component must stay loaded.
using BDisplayDialogProc = int (*)(BYTE* record, int show, HMODULE component);

// Handles a full escape-3882 record (kDuplexRequestBytes at input): keeps the orientation and
// pass, and on a job printed on this computer (not raw, not from another machine, not handled
// in a remote session, not an ICA session) loads the dialog component and asks for the dialog.
// Returns 1 in every case.
int RequestManualDuplexDialog(OEMPDev* pdev, OEMDevMode* devmode, HANDLE printer, BYTE* input);

// Completes the dialog record (printer handle, resource component paths, help reference) and
// calls the component's "BDisplayDialog" with a copy of it; *keepLoaded becomes true when the
// dialog stays open. Nothing happens unless the offsets at 1540 to 1556 are all nonzero.
void ShowManualDuplexDialog(HANDLE printer, BYTE* dialogRecord, HMODULE component, bool* keepLoaded);

// The help reference of the driver's help component: the temporary folder followed by
// "<first three characters of the component><language code><its characters 5 to 7>.CHM::/qvhelp.txt".
// 1 with *path; 0 (path empty) when the component is not one of the driver's files or the
// reference would not fit 259 units.
int GetHelpReference(HANDLE printer, std::u16string* path);

}  // namespace qv::inject
