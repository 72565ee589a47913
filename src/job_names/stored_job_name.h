// The name under which a stored (held) job is kept on the printer's disk.
#pragma once

#include "platform/win/types.h"

namespace qv::inject {

inline constexpr int kStoredJobNameUnits = 17;  // 16 units and the terminator

// Fills name (17 units, always terminated): the document name without a known application
// prefix and, when still long, without its folders, cut to 16 units and filtered for the PJL
// encoding; when that leaves nothing, the job's submission date and time ("03/05/2012 14:07")
// from the spooler's record of jobId; when that cannot be had either, "UNTITLED".
void MakeStoredJobName(HANDLE printer, DWORD jobId, const WCHAR* documentName, WCHAR* name,
                       const char* encoding);

// The submission-time name alone: the locale's short date of the stored (universal) time,
// parts separated by "/" and padded to two digits, then the local hour and minute; cut to 16
// units. Empty when the parts cannot be had.
void FormatSubmissionName(const SYSTEMTIME& submitted, WCHAR* name);

}  // namespace qv::inject
