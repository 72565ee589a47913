// Facts of the process and the printer that the driver's settings depend on: whether this is
// the spooler, the user's preset key of the printer, client-side and managed printers.
#pragma once

#include "platform/registry/registry.h"
#include "platform/win/types.h"

namespace qv::device {

// The process's image path contains "spoolsv.exe" or "printisolationhost.exe" (any case).
bool IsSpoolerProcess();
// The user's preset key of the printer: HKCU "Software\Quenvalle\<preset>", where <preset> is
// the printer data "QVRestrictedUserGuid" of key "QVPresetRoot". Only opened (never made)
// without create or inside the spooler; otherwise made, volatile for a client-side port.
// *disposition: 0, or REG_CREATED_NEW_KEY / REG_OPENED_EXISTING_KEY. The caller closes the key.
HKEY OpenPresetUserKey(HANDLE printer, bool create, DWORD* disposition);
// The printer's port is a client-side or terminal-session port.
bool IsClientSidePort(HANDLE printer);
// The printer-data number "HalcyonPrinter" is non-zero (a managed-printing printer).
bool IsHalcyonPrinter(HANDLE printer);
// Deletes a printer-data value: ERROR_INVALID_DATA for no name, the spooler's error for a value
// that is not there (no delete is tried then), else the delete's answer.
DWORD DeletePrinterDataValue(HANDLE printer, const WCHAR* name);

}  // namespace qv::device
