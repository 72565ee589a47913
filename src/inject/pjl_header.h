// The PJL job header at the start of the job: the universal exit language, the job's name and
// code set, the driver comments, device-management information, user and job name, manual
// duplex, the usage line, colour planes, media width sensing, multi-page and a stored preset's
// PJL block. The dispatcher decides which of them are written and in which order.
//
// Contract shared by every function here:
// - Format* functions only build text: they append one whole line to the caller's fragment (or
//   return it) and answer 1/0 or nullopt; the caller writes it. Write* functions write their
//   fragment with one DrvWriteSpoolBuf; those given only a device object write through the
//   device state's own service interface (pOEMHelp).
// - A line is appended whole or not at all; nothing is ever written half.
// - Outside text in a quoted PJL value (document, user, printer and product names) goes through
//   FilterPJLText for the job's encoding (iPJLEncoding), so it cannot close the value or start a
//   line. Lines end in LF, the usage line in CR LF, the UEL in nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "devmode/oem_devmode.h"
#include "device_state/oem_pdev.h"
#include "inject/fragment.h"
#include "platform/ddk/devmode.h"
#include "platform/ddk/driver_objects.h"
#include "platform/ddk/oem_interfaces.h"
#include "platform/win/types.h"

namespace qv::inject {

// The universal exit language: ESC "%-12345X", no line end.
void WriteUEL(DEVOBJ* pdevobj, IPrintOemDriverPS* helper);

// The user name as PJL carries it, in UTF-8: the remembered network user name when there is
// one, else userName; filtered for the device state's encoding. A name that the filter empties
// becomes, when a printer handle is given, the resource component's localized default name
// (string 174), else "UNTITLED". The answer may be empty (no printer handle); nullopt without a
// device state or when the name cannot be converted. `helper` is not used; it is the caller's.
std::optional<std::string> FormatPJLUserName(IPrintOemDriverPS* helper, OEMPDev* pdev, const WCHAR* userName,
                                             HANDLE printer);

// "@PJL JOB NAME="<document name>"" LF. The device state's wszDocName is filtered in place; a
// name the filter empties becomes "Unknown". 1 with the line appended, 0 without a device state,
// when the name cannot be converted or the line does not fit.
int FormatJobNameLine(OEMPDev* pdev, Fragment<1000>& line);

// "@PJL SET STRINGCODESET=UTF8" LF.
void FormatStringCodeSet(Fragment<1000>& line);

// The two driver comment lines (printer, comment component's version, operating system and
// PScript version; user, document and submission date) in one write, or nothing when any of
// their facts is missing, the user name is empty, or the job's document name holds a character
// the job's encoding cannot carry.
void WriteDriverComments(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMDevMode* devmode);

// Feature "QVBornOnDate" is "QVBOD" (any case).
bool IsDeviceInfoEnabled(DEVOBJ* pdevobj);

// "@PJL DMINFO ASCIIHEX="0400040101020D10100115<submission time as hex digits>"" LF: the job's
// submission time (spooler time, not converted) as 14 digits, each digit d written "3d".
// 1 with the line, 0 without a device state, printer handle or job record.
int FormatDeviceInfo(OEMPDev* pdev, DEVOBJ* pdevobj, Fragment<1000>& line);

// Feature "QVJobByJobOverride" is "JBJO" (any case).
bool IsJobNameOverride(DEVOBJ* pdevobj);

// The user-name line, then, unless job storage is active (jobRetentionInstalled and
// jobStorageMode), "@PJL SET JOBNAME="<document name, filtered>"" LF, in one write through
// helper. Nothing when there is no user-name line.
void WriteJobNameOverride(IPrintOemDriverPS* helper, DEVOBJ* pdevobj, OEMDevMode* devmode);

// "@PJL SET USERNAME="<name>"" LF: the job's user name (FormatPJLUserName), else the device
// state's wszJobUserName, filtered. 0 (nothing appended) when retentionInstalled is neither 0
// nor 1, or is 1 while jobStorageMode is set, or without a device state or device mode.
int FormatUserNameLine(IPrintOemDriverPS* helper, OEMPDev* pdev, DEVOBJ* pdevobj, OEMDevMode* devmode,
                       Fragment<1000>& line);

// "@PJL SET MANUALDUPLEX=ON" LF.
void WriteManualDuplex(DEVOBJ* pdevobj);

// The usage line, at most 119 bytes with its CR LF:
// "@PJL USAGE = <option>,<user crc>,<application crc>,<flags>,<os>,<port>,<installation>" CR LF.
// The option keeps only the characters of a PJL token (ASCII letters and digits, "_", ".", "-",
// "+", ":"). nullopt without a device state, device mode, public device mode, printer handle or
// option, when a name cannot be converted, or when the line does not fit.
std::optional<std::string> FormatUsage(IPrintOemDriverPS* helper, OEMPDev* pdev, OEMDevMode* devmode,
                                       DEVMODEW* publicDM, HANDLE printer, const WCHAR* option);

// "@PJL SET PLANESINUSE=1" LF "@PJL SET GRAYSCALE=COMPOSITE" LF in one write when colorMode is
// 2 and grayscale is 1; otherwise nothing.
void WriteColorPlanes(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMDevMode* devmode);

// When feature "QVMediaWidthSensor" has an option: "@PJL MEDIAWIDTHSENSOR=ON" LF when the option
// is "True" (any case) and the public paper width is over 2159 tenths of a millimetre, else
// "@PJL MEDIAWIDTHSENSOR=OFF" LF.
void WriteMediaWidthSensor(DEVOBJ* pdevobj);

// "@PJL SET MULTIPAGE=TRUE" or "=FALSE" LF by the device state's bMultiPageJob.
void WriteMultiPage(DEVOBJ* pdevobj);

// The PJL file stored with the devmode's preset (presetName), written unchanged in one write;
// nothing when the printer's name, the preset or its file cannot be had, or the file is empty.
void WritePresetPJL(DEVOBJ* pdevobj, OEMDevMode* devmode);

// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final inversion) of the bytes.
// The usage line writes a result of 0 as 0xFFFF; that rule is the caller's.
uint16_t Crc16Arc(const void* bytes, size_t count);

}  // namespace qv::inject
