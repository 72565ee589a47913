// Job storage: the PJL hold commands of the job header, the per-printer stored-job counter, and
// private escape 3900, which hands the job-storage data to the driver's dialog components.
//
// The user and job names go into quoted PJL values; they are filtered for the job's PJL
// encoding first, so a stored name can neither close the value nor start a line. The PIN is
// formatted from a number and carries digits (and a minus sign) only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "config/manual_duplex_checks.h"
#include "devmode/oem_devmode.h"
#include "device_state/oem_pdev.h"
#include "inject/fragment.h"
#include "platform/ddk/driver_objects.h"
#include "platform/win/types.h"

namespace qv::inject {

inline constexpr ULONG kJobStorageEscape = 3900;

// The output record of escape 3900 (byte offsets). Fields the escape does not set keep what the
// caller's buffer held.
inline constexpr std::size_t kStorageUserName = 0;      // 17 UTF-16 units: at most 16, terminated
inline constexpr std::size_t kStorageJobName = 34;      // 17 UTF-16 units: at most 16, terminated
inline constexpr std::size_t kStorageEncoding = 68;     // u32 iPJLEncoding
inline constexpr std::size_t kStorageShowDialog = 72;   // u32 1: show the job-storage dialog
inline constexpr std::size_t kStorageCustomName = 76;   // u32 customJobName
inline constexpr std::size_t kStorageDuplicate = 80;    // u32 1 append, 0 replace
inline constexpr std::size_t kStorageCountFrozen = 84;  // u32 1 when jobCountFrozen is nonzero
inline constexpr std::size_t kStorageNameFixed = 88;    // u32 userNameFixed
inline constexpr std::size_t kStorageNumbering = 92;    // u32 jobNumbering
inline constexpr std::size_t kStorageCounter = 96;      // u32 the counter read from "iJobCount"
inline constexpr std::size_t kStorageDuplexData = 104;  // the manual-duplex dialog data
// The whole record: everything the escape may write lies below this size.
inline constexpr std::size_t kJobStorageRecordBytes = kStorageDuplexData + qv::config::kDuplexDataBytes;
inline constexpr std::size_t kStorageNameUnits = 17;

inline constexpr const WCHAR* kJobCountValueName = u"iJobCount";
inline constexpr const WCHAR* kShowJobStorageValueName = u"ShowJobStorageDlg";

// The block of hold commands is assembled in a buffer of this size (terminator included).
using JobStorageBlock = Fragment<1000>;

// Writes the job-storage PJL at the start of the job through the device's service interface:
// advances the stored-job counter, assembles the hold block and writes it once, or twice in a
// row while the job count is not frozen. Without a devmode: last error ERROR_INVALID_DATA (13)
// and nothing written; without device state nothing is written.
void WriteJobStorage(DEVOBJ* pdevobj, OEMDevMode* devmode);

// Answers private escape 3900 into output (outputSize bytes): filters the stored user name in
// the devmode, reads the dialog flag and the counter, fills the record and, for a remote or
// terminal-server job, the manual-duplex dialog data. Does nothing unless escape is 3900,
// outputSize is not 0 and output is given. A field that would not end inside outputSize is not
// written (the manual-duplex data needs kJobStorageRecordBytes). Returns 1.
int FillJobStorageEscape(OEMPDev* pdev, OEMDevMode* devmode, HANDLE printer, ULONG escape, const void* input,
                         ULONG outputSize, void* output);

// Reads "ShowJobStorageDlg" of the printer's own key into data (*size bytes on entry, the size
// read on return). When the key is created now or has no such value, the single byte 1 is
// written there and answered. True when the value was read or just written.
bool ReadShowJobStorageFlag(HANDLE printer, BYTE* data, DWORD* size);

// The pieces below are what the writer and the escape are made of.

// The device is a multi-function printer: feature "ProductClass" is "CanonMFD" or "QVMFD" (any
// case).
bool IsMultiFunctionPrinter(DEVOBJ* pdevobj);

// The PIN as it goes into the job: "%04d", at most 9 characters.
std::string PinText(LONG pin);

// Outside text for a quoted PJL value: filtered for the encoding (iPJLEncoding), in UTF-8, cut
// to whole characters within a 50-byte buffer; empty when it does not convert.
std::string StorageValueText(std::u16string_view text, DWORD encodingIndex);

// The stored-job counter "iJobCount" of the printer's own key: the number its text begins with;
// nullopt when the key or value cannot be read.
std::optional<LONG> ReadJobCounter(HANDLE printer);
// Writes the counter as exactly 5 bytes: its decimal digits (at most 4 characters), then zeros.
bool WriteJobCounter(HANDLE printer, LONG value);

// What the hold block is made of.
struct JobStorageTexts {
  std::string pin, user, job;
};
// Appends the hold block for the devmode's storage mode (only when jobRetentionInstalled is 1)
// and the duplicate-job line; every line whole.
void AppendJobStorageBlock(JobStorageBlock& block, const OEMDevMode& devmode, const JobStorageTexts& texts,
                           bool multiFunction);
// The job text with the job number joined to it, as numbered jobs are named: shorter than 16
// bytes the join itself, else the join's first (32 - its length) bytes and the number, cut to
// 16 bytes. Every cut ends between UTF-8 characters (at most that many bytes).
std::string NumberedJobText(const std::string& job, DWORD number);

}  // namespace qv::inject
