#include "platform/kernel/device_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/kernel/handles.h"
#include "platform/kernel/local_memory.h"
#include "platform/security/token.h"
#include "platform/win/last_error.h"
#include "support/temp_machine.h"

namespace {

using qv::testing::MachineTest;

struct Request {
  SCSI_PASS_THROUGH_DIRECT sptd{};
  ULONG filler = 0;
  UCHAR sense[32] = {};
};

Request Inquiry(BYTE* data, ULONG length, UCHAR allocation) {
  Request r;
  r.sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
  r.sptd.CdbLength = 6;
  r.sptd.SenseInfoLength = 24;
  r.sptd.DataIn = SCSI_IOCTL_DATA_IN;
  r.sptd.DataTransferLength = length;
  r.sptd.DataBuffer = data;
  r.sptd.SenseInfoOffset = offsetof(Request, sense);
  r.sptd.Cdb[0] = SCSIOP_INQUIRY;
  r.sptd.Cdb[4] = allocation;
  return r;
}

class Devices : public MachineTest {};

TEST_F(Devices, InquiryHonoursTheAllocationLengthAndTheBuffer) {
  std::vector<BYTE> answer(64);
  for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<BYTE>(i + 1);
  machine_->AddScsiDevice(u"\\\\.\\QVDEV0", answer);
  HANDLE device = CreateFileW(u"\\\\?\\qvdev0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  BYTE data[512] = {};
  Request r = Inquiry(data, 512, 40);
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r, &returned, nullptr));
  EXPECT_EQ(r.sptd.ScsiStatus, SCSISTAT_GOOD);
  EXPECT_EQ(r.sptd.DataTransferLength, 40u);
  EXPECT_EQ(data[39], 40);
  EXPECT_EQ(data[40], 0);
  // A short data buffer bounds the transfer.
  BYTE small[8] = {};
  r = Inquiry(small, 8, 255);
  ASSERT_TRUE(DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r, &returned, nullptr));
  EXPECT_EQ(r.sptd.DataTransferLength, 8u);
  // Another command: CHECK CONDITION with ILLEGAL REQUEST sense.
  r = Inquiry(data, 512, 40);
  r.sptd.Cdb[0] = 0x28;
  ASSERT_TRUE(DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r, &returned, nullptr));
  EXPECT_EQ(r.sptd.ScsiStatus, SCSISTAT_CHECK_CONDITION);
  EXPECT_EQ(r.sense[2], 0x05);
  // Malformed requests and other control codes.
  r = Inquiry(data, 512, 40);
  r.sptd.SenseInfoOffset = 90;
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &r, 20, &r, sizeof r, &returned, nullptr));
  EXPECT_FALSE(DeviceIoControl(device, 0x2D1400, &r, sizeof r, &r, sizeof r, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_TRUE(CloseHandle(device));
}

TEST_F(Devices, UnknownDevicesAndReadOnlyHandles) {
  EXPECT_EQ(CreateFileW(u"\\\\.\\NOPE", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  machine_->AddScsiDevice(u"\\\\.\\QVDEV1", std::vector<BYTE>(40, 1));
  HANDLE device = CreateFileW(u"\\\\.\\QVDEV1", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  BYTE data[64] = {};
  Request r = Inquiry(data, 64, 40);
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &r, sizeof r, &r, sizeof r, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(device);
}

TEST_F(Devices, TheProcessTokenNamesTheCurrentUser) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD needed = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> info(needed);
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, info.data(), needed, &needed));
  TOKEN_USER user;
  std::memcpy(&user, info.data(), sizeof user);
  LPWSTR text = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(user.User.Sid, &text));
  EXPECT_EQ(std::u16string(text), u"S-1-5-21-3623811015-3361044348-30300820-1013");
  LocalFree(text);
  EXPECT_TRUE(CloseHandle(token));
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), 0, &token));
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, info.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(token);
}

}  // namespace
