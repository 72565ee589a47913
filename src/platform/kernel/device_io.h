// Devices of the machine (the machine's devices table) reached through device paths
// ("\\.\NAME", "\\?\NAME") and DeviceIoControl. A device answers SCSI pass-through requests:
// INQUIRY with the answer the machine holds for it, TEST UNIT READY, and CHECK CONDITION
// (ILLEGAL REQUEST) for every other command.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/kernel/file.h"
#include "platform/win/types.h"

// CTL_CODE(IOCTL_SCSI_BASE, 0x0405, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)
inline constexpr DWORD IOCTL_SCSI_PASS_THROUGH_DIRECT = 0x0004D014;

inline constexpr UCHAR SCSI_IOCTL_DATA_OUT = 0;
inline constexpr UCHAR SCSI_IOCTL_DATA_IN = 1;
inline constexpr UCHAR SCSI_IOCTL_DATA_UNSPECIFIED = 2;

inline constexpr UCHAR SCSIOP_TEST_UNIT_READY = 0x00;
inline constexpr UCHAR SCSIOP_INQUIRY = 0x12;
inline constexpr UCHAR SCSISTAT_GOOD = 0x00;
inline constexpr UCHAR SCSISTAT_CHECK_CONDITION = 0x02;

struct SCSI_PASS_THROUGH_DIRECT {
  USHORT Length;
  UCHAR ScsiStatus;
  UCHAR PathId;
  UCHAR TargetId;
  UCHAR Lun;
  UCHAR CdbLength;
  UCHAR SenseInfoLength;
  UCHAR DataIn;
  ULONG DataTransferLength;
  ULONG TimeOutValue;  // seconds
  PVOID DataBuffer;
  ULONG SenseInfoOffset;  // from the start of the request block
  UCHAR Cdb[16];
};
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Length) == 0);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, ScsiStatus) == 2);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, PathId) == 3);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TargetId) == 4);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Lun) == 5);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, CdbLength) == 6);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoLength) == 7);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataIn) == 8);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) == 12);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue) == 16);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 24);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 32);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 36);
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 56);

// Requests on a device handle. For IOCTL_SCSI_PASS_THROUGH_DIRECT the input and output blocks
// (they may be the same) hold the request, at least 56 bytes each, Length 56, a CDB of 1 to 16
// bytes, sense space inside the output block, a data buffer when data is moved; anything else
// is ERROR_INVALID_PARAMETER. The handle must be open for reading and writing
// (ERROR_ACCESS_DENIED). The device's answer is in ScsiStatus and DataTransferLength (the bytes
// moved); sense data is written after a CHECK CONDITION. Other control codes:
// ERROR_INVALID_FUNCTION. Overlapped requests are not offered (ERROR_INVALID_PARAMETER).
QV_PLATFORM_API BOOL DeviceIoControl(HANDLE device, DWORD controlCode, LPVOID inBuffer, DWORD inBufferSize,
                                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                                     LPOVERLAPPED overlapped);

namespace qv::kernel {

// "\\.\NAME" or "\\?\NAME" where NAME is no drive path ("\\?\C:\..." is a file).
QV_PLATFORM_API bool IsDevicePath(std::u16string_view path);
// What CreateFileW does for a device path: OPEN_EXISTING only (ERROR_INVALID_PARAMETER), a
// device of the current machine (either prefix names it; ERROR_FILE_NOT_FOUND otherwise).
// INVALID_HANDLE_VALUE with the last error set on failure.
QV_PLATFORM_API HANDLE OpenDevice(std::u16string_view path, DWORD desiredAccess, DWORD shareMode,
                                  DWORD creationDisposition);

}  // namespace qv::kernel
