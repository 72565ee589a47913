// Job accounting: the JOBATTR and TIMESTAMP lines of the job header, the GROUP lines of the
// printing user's security groups, and the notification job file through which a status
// component on the same machine learns of each accounted job.
//
// Every outside text (user, machine, domain and host names, the application's description and
// file name, the account identifier, group names) is filtered for a quoted PJL value of the
// job's encoding (iPJLEncoding), so no value can end its string or start a line. Each line goes
// into its text whole or not at all; the first line that does not fit ends the text.
#pragma once

#include <optional>
#include <string>

#include "config/pointer_array.h"
#include "devmode/oem_devmode.h"
#include "device_state/oem_pdev.h"
#include "inject/fragment.h"
#include "platform/ddk/driver_objects.h"
#include "platform/ddk/oem_interfaces.h"
#include "platform/win/types.h"

namespace qv::inject {

// Accounting modes (iJobAccountingMode).
enum AccountingMode : DWORD {
  kAccountingNone = 0,
  kAccountingJobAccount = 1,        // JobAcct1 to JobAcct5
  kAccountingTimestamp = 2,         // TIMESTAMP (date), JobAcct5
  kAccountingJobAccountTime = 3,    // JobAcct1 to JobAcct5, TIMESTAMP (hexadecimal, pdlType 4), TIMESTAMP
  kAccountingColorAuth = 4,         // JobAcct1 to JobAcct9, and the group lines
  kAccountingGroupName = 5,         // JobAcct1 to JobAcct9, and the group lines
};

// Appends the accounting lines of the record's mode to `text` (empty on entry) and announces the
// job in the notification job file; the job's new UUID goes into pdev->wszJobUuid ("0" unless
// feature "QVPrintPreview" has an option). False, with nothing appended and no file written,
// when the device mode or the record is missing, the job record (pdev->dwJobId on the device's
// printer) cannot be read, or a value cannot be had.
bool FormatAccountingAttributes(IPrintOemDriverPS* helper, OEMPDev* pdev, DEVOBJ* pdevobj, OEMDevMode* devmode,
                                Fragment<1000>& text);

// The lines "@PJL SET GROUP<n>=\"<name>\"" of the printing user's groups (n counts from 1 over
// every group found; a name of 80 UTF-16 units or more is left out with its number), or nothing
// when the printer does not support group names, no device mode can be had (last error 13),
// COM cannot be started on the thread or no group is found.
std::optional<std::string> FormatGroupLines(OEMPDev* pdev, DEVOBJ* pdevobj);

// Announces the job in the notification job file "qvmorvl.job" of the local printer-driver
// folder: section "<machine>-<job id>" with the keys "user", "domain" and "guid" (each only when
// given). For a job of another machine, that machine's section of the job id two below is
// removed. Nothing happens when notification is disabled for the machine
// (HKLM\SOFTWARE\Quenvalle\QV ORVL, "ORVLDisableAll") or not enabled for the printer (printer
// data "ORVLNotifyEventSetting" 1). Best effort: failures are not reported. The texts are in the
// ANSI code page's bytes as the file keeps them.
void WriteNotificationJobFile(HANDLE printer, DWORD jobId, const char* uuid, const char* user, const char* machine,
                              const char* domain);

// The host name of a dotted IPv4 address: output (260 bytes) is zero-filled, then holds the name
// (at most 259 bytes) and the answer is 1. A text that begins with a backslash loses its first
// two characters in place first, whether or not a name is found. 0 for any other text or when
// the lookup finds nothing.
int ResolveAddressToHostName(char* text, char output[260]);

// Whether the job was submitted from another computer: true when the job record cannot be read,
// its machine name does not begin with two backslashes, or the name after them is not this
// computer's name (compared without regard to case).
bool IsJobFromOtherMachine(HANDLE printer, DWORD jobId);

// Group lists hold group names as UTF-16 texts that the list owns (new WCHAR[]); the readers add
// names at the end. ReleaseGroupNames frees every name and empties the list.
void ReleaseGroupNames(qv::config::PointerArray& list);

// Adds the names of the groups among the current user's group-policy memberships
// (HKCU\Software\Microsoft\Windows\CurrentVersion\Group Policy\GroupMembership: "Count" and
// "Group0" ... as SID texts) that the local system resolves to groups. Whether the list holds
// any names.
bool ReadPolicyGroupMembership(qv::config::PointerArray& list);

// Adds the names of the groups the directory service lists for "WinNT://<domain>/<user>".
// Whether the list holds any names; nothing is asked without a domain.
bool ReadDirectoryGroups(const WCHAR* domain, const WCHAR* user, qv::config::PointerArray& list);

// Whether the printer reports group names: printer data "SupportCACGroups" nonzero and the
// bidirectional value "CAC-GROUP-NAME-SUPPORT" present with a nonzero first 32-bit value.
bool SupportsGroupNames(HANDLE printer);

}  // namespace qv::inject
