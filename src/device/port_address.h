// From a port name to the text of a network address (an IPv4 or IPv6 literal, or a host name),
// and the printer and server facts that decide where to look.
//
// Output arrays are the caller's: kAddressChars units (terminator included) unless said
// otherwise; what does not fit is cut. Every key, library, device and handle opened here is
// closed before the function returns. Nothing is reported; a failure is a zero result.
#pragma once

#include <memory>

#include "device/spooler_query.h"
#include "platform/ddk/spooler_records.h"
#include "platform/registry/registry.h"
#include "platform/win/types.h"

namespace qv::device {

inline constexpr std::size_t kAddressChars = 260;
// What ResolvePortAddress writes at most: 256 units and the terminator.
inline constexpr std::size_t kResolvedAddressChars = 257;

// Non-zero with a non-empty address means success. outAddress holds kResolvedAddressChars units.
// FILE:, LPT1:-LPT3:, COM1:-COM4: (the whole name, with letter case) and names beginning "USB"
// have no address; "1394_n" asks the device (SCSI INQUIRY); names with "WSD" or "/.ipp" ask the
// port-information component; on a cluster the clustered spooler's monitor keys are read;
// otherwise the local port monitors' keys.
int ResolvePortAddress(const WCHAR* portName, WCHAR* outAddress, HANDLE printer);

// The monitors' "Ports" keys: "IPAddress", else "IPV6AddressEx" (without its zone), else
// "HostName", else "QVNetworkPrinterID". Port names compare with letter case. 0 or 1.
int FindTcpMonitorPortAddress(const WCHAR* portName, WCHAR* outAddress);
// The Standard TCP/IP port keys of the clustered spooler's resource. 0 or 1.
int FindClusterPortAddress(const WCHAR* portName, WCHAR* outAddress);
// The registry key of the "Print Spooler" cluster resource whose network name is the server's
// name (serverName: two backslashes and the name; null means this computer), or null. The
// caller closes it with the cluster library's ClusterRegCloseKey (it is a registry key here).
HKEY OpenSpoolerClusterResourceKey(const WCHAR* serverName = nullptr);
// The symbolic link of the SBP-2 device whose 1394 port number is the n of "1394_n"; outPath
// holds MAX_PATH units. 0 or 1.
int Find1394DevicePath(const WCHAR* portName, WCHAR* outPath);
// INQUIRY bytes 36-39 of the device as "a.b.c.d": 1, or 7 on any failure (output unchanged).
int QueryInquiryAddress(const WCHAR* devicePath, WCHAR* outAddress);
// The port-information component's address for the printer's port. 0 or 1.
int QueryPortComponentAddress(HANDLE printer, WCHAR* outAddress);
// 2 (AF_INET) or 23 (AF_INET6) for an address literal, 0 otherwise.
int ClassifyHostText(const WCHAR* text);

// The printer-data number "ClusterPrinter" reads and is non-zero.
bool IsClusterPrinter(HANDLE printer);
// The local print server is a cluster printer (false when it cannot be opened).
bool IsLocalServerClustered();

// EnumPortsW level 2 of the server (null: this machine): the records in one block, or an empty
// block with the thread's last error as the spooler left it.
Block EnumServerPorts(const WCHAR* serverName, DWORD* outCount);
// The printers of "Client Network!\\Client" (EnumPrintersW, PRINTER_ENUM_NAME, level 2).
Block EnumClientNetworkPrinters(DWORD* outCount);

}  // namespace qv::device
