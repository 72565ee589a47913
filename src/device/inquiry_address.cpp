// The network address that a 1394 (SBP-2) print device reports in its INQUIRY answer.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "device/port_address.h"
#include "device/text_util.h"
#include "platform/kernel/device_io.h"
#include "platform/kernel/file.h"
#include "platform/kernel/handles.h"

namespace qv::device {

namespace {

// The request block of the pass-through: the request, then room for sense data.
struct InquiryRequest {
  SCSI_PASS_THROUGH_DIRECT request;
  ULONG filler;
  UCHAR sense[32];
};
static_assert(offsetof(InquiryRequest, sense) == 60);
static_assert(sizeof(InquiryRequest) == 96);

constexpr std::size_t kDataBytes = 512;
// The device reports its address in bytes 36 to 39 of the INQUIRY answer, so the request asks
// for 40 bytes: a device that honours the allocation length sends no more than asked.
constexpr UCHAR kInquiryLength = 40;
constexpr int kFailure = 7;

}  // namespace

int QueryInquiryAddress(const WCHAR* devicePath, WCHAR* outAddress) {
  if (!devicePath || !outAddress) return kFailure;
  HANDLE device = CreateFileW(devicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return kFailure;
  BYTE data[kDataBytes] = {};
  InquiryRequest block{};
  block.request.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
  block.request.PathId = 0;
  block.request.TargetId = 1;
  block.request.Lun = 0;
  block.request.CdbLength = 6;
  block.request.SenseInfoLength = 24;
  block.request.DataIn = SCSI_IOCTL_DATA_IN;
  block.request.DataTransferLength = kDataBytes;
  block.request.TimeOutValue = 2;
  block.request.DataBuffer = data;
  block.request.SenseInfoOffset = offsetof(InquiryRequest, sense);
  block.request.Cdb[0] = SCSIOP_INQUIRY;
  block.request.Cdb[4] = kInquiryLength;
  DWORD returned = 0;
  const BOOL ok =
      DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &block, sizeof block, &block, sizeof block, &returned, nullptr);
  CloseHandle(device);
  // The address is only what the device answered: a good status and all four bytes.
  if (!ok || block.request.ScsiStatus != SCSISTAT_GOOD || block.request.DataTransferLength < kInquiryLength ||
      (data[36] == 0 && data[37] == 0 && data[38] == 0 && data[39] == 0))
    return kFailure;
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", data[36], data[37], data[38], data[39]);
  CopyText(outAddress, kAddressChars, std::u16string(text, text + std::strlen(text)));
  return 1;
}

}  // namespace qv::device
