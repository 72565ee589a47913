// The three values of the end-of-document usage report: the printing program, the printer's
// model and the device's serial number. Each is empty when nothing is found; no error leaves
// them.
#pragma once

#include "devmode/oem_devmode.h"
#include "platform/win/types.h"
#include "support/tarvel_string.h"

namespace qv::config {

// The devmode's appPath.
CTarvelString GetUsageAppName(const OEMDevMode& devMode);
// Printer data "Model", else "driverName" of key "DsSpooler".
CTarvelString GetUsageModel(HANDLE printer);
// deviceSerial is the device state's wszDeviceSerial: "<component file>_<export>" names the
// component that reads the serial number; when it is empty the device is asked over its
// bidirectional channel.
CTarvelString GetUsageSerialNumber(HANDLE printer, const WCHAR* deviceSerial);
// Loads the component from the driver folder and calls its export with the printer's port (or
// its web server's address) for the serial number.
CTarvelString ReadSerialFromComponent(HANDLE printer, const WCHAR* fileName, const WCHAR* exportName);

// The component export's form: port or address, 0, whether the address is usable, a pointer to
// a pointer to a zero-filled output block for a UTF-16 text, the block's size. Non-zero when the
// block holds the serial number.
using ReadSerialProc = BOOL (*)(const WCHAR* port, DWORD reserved, DWORD usable, BYTE** block, DWORD size);

}  // namespace qv::config
