// Simple questions about the printer a job goes to: name, port and port kind, print server,
// driver record, model name, connection to another server, the per-user application name,
// the embedded web server's address, EMF despooling, and the model-name hash of the XML
// configuration's model lists. Every spooler query is sized (size first, then a zero-filled
// block). A failure is nothing, false or 0; nothing is reported.
#pragma once

#include <optional>
#include <string>

#include "device/spooler_query.h"
#include "platform/win/types.h"

namespace qv::device {

// The spooler's answer; on success the value of that name (its bytes, a text terminated).
DWORD ReadPrinterDataBlock(HANDLE printer, const WCHAR* name, Block& outBlock);
std::optional<std::u16string> GetPrinterNameCopy(HANDLE printer);
// The port of the level-5 record; the level-2 record's for a connection (a printer name
// beginning with a backslash) or when level 5 cannot be read.
std::optional<std::u16string> GetPortName(HANDLE printer);
bool HasNoServerName(HANDLE printer);
std::optional<std::u16string> GetServerName(HANDLE printer);
bool GetDriverInfo3(HANDLE printer, Block& outBlock);
// The printer data named by the port (or, for an IPP port, by the port's resolved address),
// else the bidi cache's "MODEL_NAME".
Block GetModelName(HANDLE printer);
int GetPortTypeCode(HANDLE printer);
// The first 256 units upper-cased: "LPT1:" 1, "LPT2:" 2, "LPT3:" 3, "USB" 4, "DOT4" 5,
// "FILE:" 6, ":\" 8, otherwise 0.
int PortTypeCode(const WCHAR* portName);
int IsRemoteConnection(HANDLE printer);
bool GetAppName(HANDLE printer, Block& outBlock);
bool SetAppName(HANDLE printer, const BYTE* data, DWORD length);
// "QVEWSIPAddress" = "address,flag": flag 0 is usable; flag 1 on a connection, or on systems
// from Windows XP on; anything else not.
int IsEwsAddressUsable(HANDLE printer);
bool IsEmfDespoolingEnabled(HANDLE printer);
// Upper-cases model in place. A model containing "DEFAULT" is answered as it is; any other is
// hashed (MD5 of prefix, ANSI model, suffix and a zero byte) into 32 lower-case hex digits.
std::optional<std::u16string> HashModelName(std::u16string& model);

}  // namespace qv::device
