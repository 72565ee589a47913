// The print spooler as the plug-in sees it, over the current machine's store.
//
// Contracts are the platform's:
// - BOOL functions answer FALSE and set the thread's last error on failure.
// - The printer-data functions answer the error code itself (ERROR_SUCCESS on success):
//   ERROR_FILE_NOT_FOUND for a value or key that is not there, ERROR_MORE_DATA with
//   *pcbNeeded set when the buffer is short (also when it is null).
// - Sized queries are answered in two calls: with no buffer, or a short one, the answer is
//   FALSE, ERROR_INSUFFICIENT_BUFFER and *pcbNeeded = the bytes needed; with a buffer of that
//   size the records are written. A null buffer with a non-zero size is ERROR_INVALID_USER_BUFFER.
//   Records come in one caller-owned block: the fixed records first, then the texts and
//   device modes they point to, all inside the block (the block can be copied and its
//   pointers moved by the same distance).
// - Printer handles are heap objects of the spooler; a handle that is not open (never was, or
//   was closed) is ERROR_INVALID_HANDLE.
//
// Printer names compare without regard to case. A printer of the machine with a server name
// is a connection: it is opened as "\\SERVER\name" (or by its bare name), and its records
// name it "\\SERVER\name" with the server "\\SERVER", as the platform does for connections.
// Local printers have no server name (null) in their records.
//
// Input texts are const here where the platform's declarations omit the const; callers pass
// the same arguments.
#pragma once

#include "platform/ddk/devmode.h"
#include "platform/ddk/spooler_records.h"
#include "platform/win/types.h"

// Opens a printer by name (null, empty or "\\<computer name>": the local print server, which
// answers EnumFormsW only; the printer calls refuse it with ERROR_INVALID_HANDLE). pDefault
// may be null (access PRINTER_ACCESS_USE). The access asked for is kept but not enforced:
// writes of printer data succeed on any printer handle. Unknown printer:
// ERROR_INVALID_PRINTER_NAME.
QV_PLATFORM_API BOOL OpenPrinterW(LPCWSTR pPrinterName, HANDLE* phPrinter, const PRINTER_DEFAULTSW* pDefault);
// Closes the handle; an unfinished document is ended first.
QV_PLATFORM_API BOOL ClosePrinter(HANDLE hPrinter);

// Levels 1, 2, 4 and 5; others ERROR_INVALID_LEVEL.
QV_PLATFORM_API BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
// Level 3. pEnvironment null: "Windows x64". Paths are full Windows paths in the driver folder.
QV_PLATFORM_API BOOL GetPrinterDriverW(HANDLE hPrinter, LPCWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                                       DWORD cbBuf, LPDWORD pcbNeeded);
// Level 1: the driver folder of the environment, e.g. "C:\Windows\System32\spool\drivers\x64".
// cbBuf and *pcbNeeded count bytes, terminator included.
QV_PLATFORM_API BOOL GetPrinterDriverDirectoryW(LPCWSTR pName, LPCWSTR pEnvironment, DWORD Level,
                                                LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded);
QV_PLATFORM_API BOOL GetPrinterDriverDirectoryA(LPCSTR pName, LPCSTR pEnvironment, DWORD Level,
                                                LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded);

// Printer data: GetPrinterDataW and SetPrinterDataW act on the printer's "PrinterDriverData"
// key; the Ex forms on the named key below the printer's own key (a key name is required).
// *pType (when pType is given) and *pcbNeeded are set whenever the value exists.
QV_PLATFORM_API DWORD GetPrinterDataW(HANDLE hPrinter, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                                      LPDWORD pcbNeeded);
QV_PLATFORM_API DWORD GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType,
                                        LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded);
// Each write is one transaction; SetPrinterDataExW makes the key when it is missing.
QV_PLATFORM_API DWORD SetPrinterDataW(HANDLE hPrinter, LPCWSTR pValueName, DWORD Type, const BYTE* pData,
                                      DWORD cbData);
QV_PLATFORM_API DWORD SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type,
                                        const BYTE* pData, DWORD cbData);
QV_PLATFORM_API DWORD DeletePrinterDataW(HANDLE hPrinter, LPCWSTR pValueName);
QV_PLATFORM_API DWORD DeletePrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName);

// Level 2. A job that is not one of the printer's: ERROR_INVALID_PARAMETER.
QV_PLATFORM_API BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                             LPDWORD pcbNeeded);
// Level 2 writes the record (user name, document, notify name, data type, print processor,
// parameters, status text, priority, position unless JOB_POSITION_UNSPECIFIED, start and until
// times; a null text keeps the stored one), then applies Command (0: none). Level 0: the
// command only. Commands: pause, resume, cancel, restart, delete.
QV_PLATFORM_API BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command);

// Level 1, in the order the forms were added. hPrinter may be a printer or the server.
QV_PLATFORM_API BOOL EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded,
                                LPDWORD pcReturned);
// Levels 1 and 2 of the local machine (pName null, empty or "\\<computer name>").
QV_PLATFORM_API BOOL EnumPortsW(LPCWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded,
                                LPDWORD pcReturned);
// Levels 1, 2, 4 and 5. PRINTER_ENUM_LOCAL: printers without a server; PRINTER_ENUM_CONNECTIONS:
// printers with one; PRINTER_ENUM_NAME with Name null, empty or the local machine's
// "\\<computer name>": the local printers, with "\\SERVER": the connections to that server.
// Other flags find nothing (the machine has no network to browse).
QV_PLATFORM_API BOOL EnumPrintersW(DWORD Flags, LPCWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                                   LPDWORD pcbNeeded, LPDWORD pcReturned);
// Level 1: the data types of a print processor. Unknown processor: ERROR_UNKNOWN_PRINTPROCESSOR.
QV_PLATFORM_API BOOL EnumPrintProcessorDatatypesW(LPCWSTR pName, LPCWSTR pPrintProcessorName, DWORD Level,
                                                  LPBYTE pDatatypes, DWORD cbBuf, LPDWORD pcbNeeded,
                                                  LPDWORD pcReturned);

// The printer's lists: DC_PAPERS (WORD ids), DC_PAPERNAMES (CCHPAPERNAME units per name,
// terminated unless the name fills them), DC_MEDIATYPES (DWORD ids), DC_MEDIATYPENAMES
// (as paper names); DC_SIZE, DC_EXTRA, DC_VERSION, DC_DRIVER from the printer's default
// device mode. pOutput null: the count only. Unknown printer or capability: -1. pPort and
// pDevMode do not change the answers.
QV_PLATFORM_API int DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR pPort, WORD fwCapability, LPWSTR pOutput,
                                        const DEVMODEW* pDevMode);

// Starts a job of the printer (level 1, DOC_INFO_1W) and answers its id, 0 on failure. The
// job's spool file starts empty. One document at a time per handle.
QV_PLATFORM_API DWORD StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
QV_PLATFORM_API BOOL StartPagePrinter(HANDLE hPrinter);
QV_PLATFORM_API BOOL EndPagePrinter(HANDLE hPrinter);
// Appends the bytes to the job's spool file. Without a document: ERROR_SPL_NO_STARTDOC.
QV_PLATFORM_API BOOL WritePrinter(HANDLE hPrinter, LPCVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
QV_PLATFORM_API BOOL EndDocPrinter(HANDLE hPrinter);
// Deletes the document's job and its spool file.
QV_PLATFORM_API BOOL AbortPrinter(HANDLE hPrinter);
