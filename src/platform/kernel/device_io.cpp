#include "platform/kernel/device_io.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/kernel/handles.h"
#include "platform/machine/current.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/win/access.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

class Device : public qv::kernel::KernelObject {
 public:
  Device(std::vector<BYTE> inquiry, DWORD access) : inquiry_(std::move(inquiry)), access_(access) {}
  const std::vector<BYTE>& Inquiry() const { return inquiry_; }
  bool CanReadAndWrite() const {
    const bool read = access_ & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
    const bool write = access_ & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA);
    return read && write;
  }

 private:
  std::vector<BYTE> inquiry_;
  DWORD access_;
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Fixed-format sense data: ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE.
constexpr BYTE kIllegalRequestSense[18] = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00, 0, 0, 0, 0};

BOOL PassThrough(const Device& device, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize,
                 LPDWORD bytesReturned) {
  SCSI_PASS_THROUGH_DIRECT request;
  if (!inBuffer || inSize < sizeof request || !outBuffer || outSize < sizeof request)
    return Fail(ERROR_INVALID_PARAMETER);
  std::memcpy(&request, inBuffer, sizeof request);
  if (request.Length != sizeof request || request.CdbLength == 0 || request.CdbLength > 16)
    return Fail(ERROR_INVALID_PARAMETER);
  if (request.SenseInfoLength &&
      (request.SenseInfoOffset < sizeof request || request.SenseInfoOffset > outSize ||
       request.SenseInfoLength > outSize - request.SenseInfoOffset))
    return Fail(ERROR_INVALID_PARAMETER);
  if (request.DataTransferLength && !request.DataBuffer) return Fail(ERROR_INVALID_PARAMETER);
  if (!device.CanReadAndWrite()) return Fail(ERROR_ACCESS_DENIED);

  // The input block may be the output block: everything needed was copied above.
  if (outBuffer != inBuffer) std::memmove(outBuffer, inBuffer, std::min(inSize, outSize));
  DWORD returned = sizeof request;
  const UCHAR operation = request.Cdb[0];
  if (operation == SCSIOP_INQUIRY && request.DataIn == SCSI_IOCTL_DATA_IN && !(request.Cdb[1] & 0x01)) {
    const DWORD allocation = (DWORD{request.Cdb[3]} << 8) | request.Cdb[4];
    const DWORD moved = std::min({allocation, request.DataTransferLength, static_cast<DWORD>(device.Inquiry().size())});
    std::memcpy(request.DataBuffer, device.Inquiry().data(), moved);
    request.DataTransferLength = moved;
    request.ScsiStatus = SCSISTAT_GOOD;
  } else if (operation == SCSIOP_TEST_UNIT_READY) {
    request.DataTransferLength = 0;
    request.ScsiStatus = SCSISTAT_GOOD;
  } else {
    request.DataTransferLength = 0;
    request.ScsiStatus = SCSISTAT_CHECK_CONDITION;
    const DWORD sense = std::min<DWORD>(request.SenseInfoLength, sizeof kIllegalRequestSense);
    std::memcpy(static_cast<BYTE*>(outBuffer) + request.SenseInfoOffset, kIllegalRequestSense, sense);
    request.SenseInfoLength = static_cast<UCHAR>(sense);
    if (sense) returned = request.SenseInfoOffset + sense;
  }
  std::memcpy(outBuffer, &request, sizeof request);
  if (bytesReturned) *bytesReturned = returned;
  return TRUE;
}

}  // namespace

BOOL DeviceIoControl(HANDLE handle, DWORD controlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
  if (bytesReturned) *bytesReturned = 0;
  auto device = qv::kernel::ObjectOf<Device>(handle);
  if (!device) return FALSE;
  if (overlapped) return Fail(ERROR_INVALID_PARAMETER);
  if (controlCode != IOCTL_SCSI_PASS_THROUGH_DIRECT) return Fail(ERROR_INVALID_FUNCTION);
  return PassThrough(*device, inBuffer, inBufferSize, outBuffer, outBufferSize, bytesReturned);
}

namespace qv::kernel {

bool IsDevicePath(std::u16string_view path) {
  if (path.size() < 5 || path[0] != u'\\' || path[1] != u'\\' || (path[2] != u'.' && path[2] != u'?') ||
      path[3] != u'\\')
    return false;
  std::u16string_view name = path.substr(4);
  const bool drivePath = name.size() >= 2 && name[1] == u':';
  const bool uncPath = name.size() >= 4 && qv::text::EqualsNoCase(name.substr(0, 4), u"UNC\\");
  return !drivePath && !uncPath;
}

HANDLE OpenDevice(std::u16string_view path, DWORD desiredAccess, DWORD, DWORD creationDisposition) {
  if (!IsDevicePath(path)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  if (creationDisposition != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto current = qv::machine::CurrentDatabase();
  if (!current) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<BYTE> inquiry;
  bool found = false;
  try {
    // Both prefixes name the same device.
    const std::string name = qv::text::ToUtf8(qv::text::ToUpper(path.substr(4)));
    auto lock = current->Lock();
    auto q = current->Prepare("SELECT inquiry FROM devices WHERE path_upper IN (?, ?)");
    q.Bind(1, "\\\\.\\" + name).Bind(2, "\\\\?\\" + name);
    if (q.Step()) {
      inquiry = q.Blob(0);
      found = true;
    }
  } catch (const std::exception&) {
    found = false;
  }
  if (!found) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return AddHandle(std::make_shared<Device>(std::move(inquiry), desiredAccess));
}

}  // namespace qv::kernel
