// The spooler's records and constants with the layouts the platform gives them on x86-64:
// printers, drivers, jobs, forms, ports, data types, open defaults and document information,
// and the device-capability indexes of DeviceCapabilitiesW.
//
// Records that the spooler answers are returned in one caller-owned block: the fixed records
// first, the texts (and device modes) they point to after them, inside the same block.
#pragma once

#include <cstddef>

#include "platform/ddk/devmode.h"
#include "platform/win/access.h"
#include "platform/win/types.h"

using PSECURITY_DESCRIPTOR = void*;

// ---------------------------------------------------------------------------------------------
// Printers.

struct PRINTER_INFO_1W {
  DWORD Flags;
  LPWSTR pDescription;  // "name,driver,location"
  LPWSTR pName;
  LPWSTR pComment;
};
static_assert(offsetof(PRINTER_INFO_1W, Flags) == 0);
static_assert(offsetof(PRINTER_INFO_1W, pDescription) == 8);
static_assert(offsetof(PRINTER_INFO_1W, pName) == 16);
static_assert(offsetof(PRINTER_INFO_1W, pComment) == 24);
static_assert(sizeof(PRINTER_INFO_1W) == 32);

struct PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPDEVMODEW pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};
static_assert(offsetof(PRINTER_INFO_2W, pServerName) == 0);
static_assert(offsetof(PRINTER_INFO_2W, pPrinterName) == 8);
static_assert(offsetof(PRINTER_INFO_2W, pShareName) == 16);
static_assert(offsetof(PRINTER_INFO_2W, pPortName) == 24);
static_assert(offsetof(PRINTER_INFO_2W, pDriverName) == 32);
static_assert(offsetof(PRINTER_INFO_2W, pComment) == 40);
static_assert(offsetof(PRINTER_INFO_2W, pLocation) == 48);
static_assert(offsetof(PRINTER_INFO_2W, pDevMode) == 56);
static_assert(offsetof(PRINTER_INFO_2W, pSepFile) == 64);
static_assert(offsetof(PRINTER_INFO_2W, pPrintProcessor) == 72);
static_assert(offsetof(PRINTER_INFO_2W, pDatatype) == 80);
static_assert(offsetof(PRINTER_INFO_2W, pParameters) == 88);
static_assert(offsetof(PRINTER_INFO_2W, pSecurityDescriptor) == 96);
static_assert(offsetof(PRINTER_INFO_2W, Attributes) == 104);
static_assert(offsetof(PRINTER_INFO_2W, Priority) == 108);
static_assert(offsetof(PRINTER_INFO_2W, DefaultPriority) == 112);
static_assert(offsetof(PRINTER_INFO_2W, StartTime) == 116);
static_assert(offsetof(PRINTER_INFO_2W, UntilTime) == 120);
static_assert(offsetof(PRINTER_INFO_2W, Status) == 124);
static_assert(offsetof(PRINTER_INFO_2W, cJobs) == 128);
static_assert(offsetof(PRINTER_INFO_2W, AveragePPM) == 132);
static_assert(sizeof(PRINTER_INFO_2W) == 136);

struct PRINTER_INFO_4W {
  LPWSTR pPrinterName;
  LPWSTR pServerName;
  DWORD Attributes;
};
static_assert(offsetof(PRINTER_INFO_4W, pPrinterName) == 0);
static_assert(offsetof(PRINTER_INFO_4W, pServerName) == 8);
static_assert(offsetof(PRINTER_INFO_4W, Attributes) == 16);
static_assert(sizeof(PRINTER_INFO_4W) == 24);

struct PRINTER_INFO_5W {
  LPWSTR pPrinterName;
  LPWSTR pPortName;
  DWORD Attributes;
  DWORD DeviceNotSelectedTimeout;  // milliseconds
  DWORD TransmissionRetryTimeout;  // milliseconds
};
static_assert(offsetof(PRINTER_INFO_5W, pPrinterName) == 0);
static_assert(offsetof(PRINTER_INFO_5W, pPortName) == 8);
static_assert(offsetof(PRINTER_INFO_5W, Attributes) == 16);
static_assert(offsetof(PRINTER_INFO_5W, DeviceNotSelectedTimeout) == 20);
static_assert(offsetof(PRINTER_INFO_5W, TransmissionRetryTimeout) == 24);
static_assert(sizeof(PRINTER_INFO_5W) == 32);

struct PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  LPDEVMODEW pDevMode;
  ACCESS_MASK DesiredAccess;
};
static_assert(offsetof(PRINTER_DEFAULTSW, pDatatype) == 0);
static_assert(offsetof(PRINTER_DEFAULTSW, pDevMode) == 8);
static_assert(offsetof(PRINTER_DEFAULTSW, DesiredAccess) == 16);
static_assert(sizeof(PRINTER_DEFAULTSW) == 24);

// ---------------------------------------------------------------------------------------------
// Drivers.

struct DRIVER_INFO_3W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
  LPWSTR pHelpFile;
  LPWSTR pDependentFiles;  // full paths, each terminated, the list ended by an empty text
  LPWSTR pMonitorName;
  LPWSTR pDefaultDataType;
};
static_assert(offsetof(DRIVER_INFO_3W, cVersion) == 0);
static_assert(offsetof(DRIVER_INFO_3W, pName) == 8);
static_assert(offsetof(DRIVER_INFO_3W, pEnvironment) == 16);
static_assert(offsetof(DRIVER_INFO_3W, pDriverPath) == 24);
static_assert(offsetof(DRIVER_INFO_3W, pDataFile) == 32);
static_assert(offsetof(DRIVER_INFO_3W, pConfigFile) == 40);
static_assert(offsetof(DRIVER_INFO_3W, pHelpFile) == 48);
static_assert(offsetof(DRIVER_INFO_3W, pDependentFiles) == 56);
static_assert(offsetof(DRIVER_INFO_3W, pMonitorName) == 64);
static_assert(offsetof(DRIVER_INFO_3W, pDefaultDataType) == 72);
static_assert(sizeof(DRIVER_INFO_3W) == 80);

// ---------------------------------------------------------------------------------------------
// Jobs and documents.

struct JOB_INFO_2W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pNotifyName;
  LPWSTR pDatatype;
  LPWSTR pPrintProcessor;
  LPWSTR pParameters;
  LPWSTR pDriverName;
  LPDEVMODEW pDevMode;
  LPWSTR pStatus;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD TotalPages;
  DWORD Size;
  SYSTEMTIME Submitted;  // UTC
  DWORD Time;
  DWORD PagesPrinted;
};
static_assert(offsetof(JOB_INFO_2W, JobId) == 0);
static_assert(offsetof(JOB_INFO_2W, pPrinterName) == 8);
static_assert(offsetof(JOB_INFO_2W, pMachineName) == 16);
static_assert(offsetof(JOB_INFO_2W, pUserName) == 24);
static_assert(offsetof(JOB_INFO_2W, pDocument) == 32);
static_assert(offsetof(JOB_INFO_2W, pNotifyName) == 40);
static_assert(offsetof(JOB_INFO_2W, pDatatype) == 48);
static_assert(offsetof(JOB_INFO_2W, pPrintProcessor) == 56);
static_assert(offsetof(JOB_INFO_2W, pParameters) == 64);
static_assert(offsetof(JOB_INFO_2W, pDriverName) == 72);
static_assert(offsetof(JOB_INFO_2W, pDevMode) == 80);
static_assert(offsetof(JOB_INFO_2W, pStatus) == 88);
static_assert(offsetof(JOB_INFO_2W, pSecurityDescriptor) == 96);
static_assert(offsetof(JOB_INFO_2W, Status) == 104);
static_assert(offsetof(JOB_INFO_2W, Priority) == 108);
static_assert(offsetof(JOB_INFO_2W, Position) == 112);
static_assert(offsetof(JOB_INFO_2W, StartTime) == 116);
static_assert(offsetof(JOB_INFO_2W, UntilTime) == 120);
static_assert(offsetof(JOB_INFO_2W, TotalPages) == 124);
static_assert(offsetof(JOB_INFO_2W, Size) == 128);
static_assert(offsetof(JOB_INFO_2W, Submitted) == 132);
static_assert(offsetof(JOB_INFO_2W, Time) == 148);
static_assert(offsetof(JOB_INFO_2W, PagesPrinted) == 152);
static_assert(sizeof(JOB_INFO_2W) == 160);

struct DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
};
static_assert(offsetof(DOC_INFO_1W, pDocName) == 0);
static_assert(offsetof(DOC_INFO_1W, pOutputFile) == 8);
static_assert(offsetof(DOC_INFO_1W, pDatatype) == 16);
static_assert(sizeof(DOC_INFO_1W) == 24);

// ---------------------------------------------------------------------------------------------
// Forms, ports, print-processor data types.

struct FORM_INFO_1W {
  DWORD Flags;
  LPWSTR pName;
  SIZEL Size;           // thousandths of a millimetre
  RECTL ImageableArea;  // thousandths of a millimetre
};
static_assert(offsetof(FORM_INFO_1W, Flags) == 0);
static_assert(offsetof(FORM_INFO_1W, pName) == 8);
static_assert(offsetof(FORM_INFO_1W, Size) == 16);
static_assert(offsetof(FORM_INFO_1W, ImageableArea) == 24);
static_assert(sizeof(FORM_INFO_1W) == 40);

struct PORT_INFO_1W {
  LPWSTR pName;
};
static_assert(sizeof(PORT_INFO_1W) == 8);

struct PORT_INFO_2W {
  LPWSTR pPortName;
  LPWSTR pMonitorName;
  LPWSTR pDescription;
  DWORD fPortType;
  DWORD Reserved;
};
static_assert(offsetof(PORT_INFO_2W, pPortName) == 0);
static_assert(offsetof(PORT_INFO_2W, pMonitorName) == 8);
static_assert(offsetof(PORT_INFO_2W, pDescription) == 16);
static_assert(offsetof(PORT_INFO_2W, fPortType) == 24);
static_assert(offsetof(PORT_INFO_2W, Reserved) == 28);
static_assert(sizeof(PORT_INFO_2W) == 32);

struct DATATYPES_INFO_1W {
  LPWSTR pName;
};
static_assert(sizeof(DATATYPES_INFO_1W) == 8);

// The names without the W, as the platform's headers give them for Unicode builds.
using PRINTER_INFO_1 = PRINTER_INFO_1W;
using PRINTER_INFO_2 = PRINTER_INFO_2W;
using PRINTER_INFO_4 = PRINTER_INFO_4W;
using PRINTER_INFO_5 = PRINTER_INFO_5W;
using PRINTER_DEFAULTS = PRINTER_DEFAULTSW;
using DRIVER_INFO_3 = DRIVER_INFO_3W;
using JOB_INFO_2 = JOB_INFO_2W;
using DOC_INFO_1 = DOC_INFO_1W;
using FORM_INFO_1 = FORM_INFO_1W;
using PORT_INFO_1 = PORT_INFO_1W;
using PORT_INFO_2 = PORT_INFO_2W;
using DATATYPES_INFO_1 = DATATYPES_INFO_1W;
using PPRINTER_INFO_2W = PRINTER_INFO_2W*;
using LPPRINTER_DEFAULTSW = PRINTER_DEFAULTSW*;
using PJOB_INFO_2W = JOB_INFO_2W*;
using PDRIVER_INFO_3W = DRIVER_INFO_3W*;
using PFORM_INFO_1W = FORM_INFO_1W*;

// ---------------------------------------------------------------------------------------------
// Constants.

// PRINTER_INFO_2W::Attributes and friends.
inline constexpr DWORD PRINTER_ATTRIBUTE_QUEUED = 0x00000001;
inline constexpr DWORD PRINTER_ATTRIBUTE_DIRECT = 0x00000002;
inline constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x00000004;
inline constexpr DWORD PRINTER_ATTRIBUTE_SHARED = 0x00000008;
inline constexpr DWORD PRINTER_ATTRIBUTE_NETWORK = 0x00000010;
inline constexpr DWORD PRINTER_ATTRIBUTE_HIDDEN = 0x00000020;
inline constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x00000040;
inline constexpr DWORD PRINTER_ATTRIBUTE_ENABLE_DEVQ = 0x00000080;
inline constexpr DWORD PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS = 0x00000100;
inline constexpr DWORD PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST = 0x00000200;
inline constexpr DWORD PRINTER_ATTRIBUTE_WORK_OFFLINE = 0x00000400;
inline constexpr DWORD PRINTER_ATTRIBUTE_ENABLE_BIDI = 0x00000800;
inline constexpr DWORD PRINTER_ATTRIBUTE_RAW_ONLY = 0x00001000;
inline constexpr DWORD PRINTER_ATTRIBUTE_PUBLISHED = 0x00002000;
inline constexpr DWORD PRINTER_ATTRIBUTE_FAX = 0x00004000;
inline constexpr DWORD PRINTER_ATTRIBUTE_TS = 0x00008000;
inline constexpr DWORD PRINTER_ATTRIBUTE_PUSHED_USER = 0x00020000;
inline constexpr DWORD PRINTER_ATTRIBUTE_PUSHED_MACHINE = 0x00040000;
inline constexpr DWORD PRINTER_ATTRIBUTE_MACHINE = 0x00080000;
inline constexpr DWORD PRINTER_ATTRIBUTE_FRIENDLY_NAME = 0x00100000;
inline constexpr DWORD PRINTER_ATTRIBUTE_TS_GENERIC_DRIVER = 0x00200000;

// EnumPrintersW flags.
inline constexpr DWORD PRINTER_ENUM_DEFAULT = 0x00000001;
inline constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
inline constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x00000004;
inline constexpr DWORD PRINTER_ENUM_FAVORITE = 0x00000004;
inline constexpr DWORD PRINTER_ENUM_NAME = 0x00000008;
inline constexpr DWORD PRINTER_ENUM_REMOTE = 0x00000010;
inline constexpr DWORD PRINTER_ENUM_SHARED = 0x00000020;
inline constexpr DWORD PRINTER_ENUM_NETWORK = 0x00000040;
inline constexpr DWORD PRINTER_ENUM_EXPAND = 0x00004000;
inline constexpr DWORD PRINTER_ENUM_CONTAINER = 0x00008000;
// PRINTER_INFO_1W::Flags of a printer.
inline constexpr DWORD PRINTER_ENUM_ICON8 = 0x00800000;

// Access rights.
inline constexpr ACCESS_MASK SERVER_ACCESS_ADMINISTER = 0x00000001;
inline constexpr ACCESS_MASK SERVER_ACCESS_ENUMERATE = 0x00000002;
inline constexpr ACCESS_MASK PRINTER_ACCESS_ADMINISTER = 0x00000004;
inline constexpr ACCESS_MASK PRINTER_ACCESS_USE = 0x00000008;
inline constexpr ACCESS_MASK JOB_ACCESS_ADMINISTER = 0x00000010;
inline constexpr ACCESS_MASK JOB_ACCESS_READ = 0x00000020;
inline constexpr ACCESS_MASK PRINTER_ALL_ACCESS =
    STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE;
inline constexpr ACCESS_MASK PRINTER_READ = STANDARD_RIGHTS_READ | PRINTER_ACCESS_USE;
inline constexpr ACCESS_MASK SERVER_ALL_ACCESS =
    STANDARD_RIGHTS_REQUIRED | SERVER_ACCESS_ADMINISTER | SERVER_ACCESS_ENUMERATE;

// JOB_INFO_2W::Status.
inline constexpr DWORD JOB_STATUS_PAUSED = 0x00000001;
inline constexpr DWORD JOB_STATUS_ERROR = 0x00000002;
inline constexpr DWORD JOB_STATUS_DELETING = 0x00000004;
inline constexpr DWORD JOB_STATUS_SPOOLING = 0x00000008;
inline constexpr DWORD JOB_STATUS_PRINTING = 0x00000010;
inline constexpr DWORD JOB_STATUS_OFFLINE = 0x00000020;
inline constexpr DWORD JOB_STATUS_PAPEROUT = 0x00000040;
inline constexpr DWORD JOB_STATUS_PRINTED = 0x00000080;
inline constexpr DWORD JOB_STATUS_DELETED = 0x00000100;
inline constexpr DWORD JOB_STATUS_BLOCKED_DEVQ = 0x00000200;
inline constexpr DWORD JOB_STATUS_USER_INTERVENTION = 0x00000400;
inline constexpr DWORD JOB_STATUS_RESTART = 0x00000800;
inline constexpr DWORD JOB_STATUS_COMPLETE = 0x00001000;
inline constexpr DWORD JOB_STATUS_RETAINED = 0x00002000;
inline constexpr DWORD JOB_STATUS_RENDERING_LOCALLY = 0x00004000;

// SetJobW commands.
inline constexpr DWORD JOB_CONTROL_PAUSE = 1;
inline constexpr DWORD JOB_CONTROL_RESUME = 2;
inline constexpr DWORD JOB_CONTROL_CANCEL = 3;
inline constexpr DWORD JOB_CONTROL_RESTART = 4;
inline constexpr DWORD JOB_CONTROL_DELETE = 5;
inline constexpr DWORD JOB_CONTROL_SENT_TO_PRINTER = 6;
inline constexpr DWORD JOB_CONTROL_LAST_PAGE_EJECTED = 7;
inline constexpr DWORD JOB_CONTROL_RETAIN = 8;
inline constexpr DWORD JOB_CONTROL_RELEASE = 9;
// JOB_INFO_2W::Position for SetJobW: keep the job where it is.
inline constexpr DWORD JOB_POSITION_UNSPECIFIED = 0;

// FORM_INFO_1W::Flags.
inline constexpr DWORD FORM_USER = 0x00000000;
inline constexpr DWORD FORM_BUILTIN = 0x00000001;
inline constexpr DWORD FORM_PRINTER = 0x00000002;

// PORT_INFO_2W::fPortType.
inline constexpr DWORD PORT_TYPE_WRITE = 0x0001;
inline constexpr DWORD PORT_TYPE_READ = 0x0002;
inline constexpr DWORD PORT_TYPE_REDIRECTED = 0x0004;
inline constexpr DWORD PORT_TYPE_NET_ATTACHED = 0x0008;

// DeviceCapabilitiesW indexes.
inline constexpr WORD DC_FIELDS = 1;
inline constexpr WORD DC_PAPERS = 2;  // WORD paper ids
inline constexpr WORD DC_PAPERSIZE = 3;
inline constexpr WORD DC_MINEXTENT = 4;
inline constexpr WORD DC_MAXEXTENT = 5;
inline constexpr WORD DC_BINS = 6;
inline constexpr WORD DC_DUPLEX = 7;
inline constexpr WORD DC_SIZE = 8;
inline constexpr WORD DC_EXTRA = 9;
inline constexpr WORD DC_VERSION = 10;
inline constexpr WORD DC_DRIVER = 11;
inline constexpr WORD DC_BINNAMES = 12;
inline constexpr WORD DC_ENUMRESOLUTIONS = 13;
inline constexpr WORD DC_FILEDEPENDENCIES = 14;
inline constexpr WORD DC_TRUETYPE = 15;
inline constexpr WORD DC_PAPERNAMES = 16;  // 64 WCHAR per name
inline constexpr WORD DC_ORIENTATION = 17;
inline constexpr WORD DC_COPIES = 18;
inline constexpr WORD DC_BINADJUST = 19;
inline constexpr WORD DC_EMF_COMPLIANT = 20;
inline constexpr WORD DC_DATATYPE_PRODUCED = 21;
inline constexpr WORD DC_COLLATE = 22;
inline constexpr WORD DC_MANUFACTURER = 23;
inline constexpr WORD DC_MODEL = 24;
inline constexpr WORD DC_PERSONALITY = 25;
inline constexpr WORD DC_PRINTRATE = 26;
inline constexpr WORD DC_PRINTRATEUNIT = 27;
inline constexpr WORD DC_PRINTERMEM = 28;
inline constexpr WORD DC_MEDIAREADY = 29;
inline constexpr WORD DC_STAPLE = 30;
inline constexpr WORD DC_PRINTRATEPPM = 31;
inline constexpr WORD DC_COLORDEVICE = 32;
inline constexpr WORD DC_NUP = 33;
inline constexpr WORD DC_MEDIATYPENAMES = 34;  // 64 WCHAR per name
inline constexpr WORD DC_MEDIATYPES = 35;      // DWORD media ids
// Units per name in the DC_PAPERNAMES and DC_MEDIATYPENAMES answers.
inline constexpr int CCHPAPERNAME = 64;
