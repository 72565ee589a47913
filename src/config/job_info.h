// The spooler's record of a job (JOB_INFO_2W), read and written as one block that holds the
// fixed record and everything it points to. The block belongs to the caller, who frees it with
// FreeBlock (config/block.h). Replacement texts go at the end of an enlarged copy of the block,
// so every pointer of the record always points into the block the caller holds.
#pragma once

#include <string>

#include "platform/ddk/spooler_records.h"
#include "platform/win/types.h"

namespace qv::config {

// Non-zero with the record in *block (and its size in *blockSize when given). The user name is
// replaced by the remembered network user name when there is one and it differs.
BOOL GetJobInfo2(HANDLE printer, DWORD jobId, JOB_INFO_2W** block, DWORD* blockSize);
// As GetJobInfo2, with the machine name replaced by the host name it resolves to.
BOOL GetJobInfo2WithHost(HANDLE printer, DWORD jobId, JOB_INFO_2W** block);
// Writes the record back without moving the job in the queue (its Position becomes 0).
bool SetJobInfo2(HANDLE printer, DWORD jobId, JOB_INFO_2W* block);

inline constexpr int kJobUserName = 0;
inline constexpr int kJobMachineName = 1;
// Replaces pUserName (which 0) or pMachineName (which 1) with text: in place when the current
// text is longer, otherwise in a new, larger block whose other pointers are moved with it. An
// empty text, or no block, changes nothing; so does a block that cannot be had.
void ReplaceJobString(const WCHAR* text, int which, JOB_INFO_2W** block, DWORD* blockSize);

// Whether the job is spooled as raw data: its data type contains "RAW" or is "TEXT" in any case.
bool IsRawJob(HANDLE printer, DWORD jobId);

// The host name of a machine name ("\\192.168.1.20" or "192.168.1.20", an IPv4 or IPv6
// address): true with the name found; false with out = the machine name unchanged.
bool ResolveHostName(const WCHAR* machineName, std::u16string& out);

}  // namespace qv::config
