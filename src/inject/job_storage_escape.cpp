// Private escape 3900 and the printer-key values of job storage: the stored-job counter and the
// flag that asks for the job-storage dialog.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "config/manual_duplex_checks.h"
#include "config/storage_facts.h"
#include "device/driver_environment.h"
#include "device/environment.h"
#include "device/printer_identity.h"
#include "device/spooler_query.h"
#include "device/user_name.h"
#include "devmode/text_copy.h"
#include "inject/job_storage.h"
#include "job_names/pjl_text_filter.h"
#include "platform/ddk/spooler_records.h"
#include "platform/registry/registry.h"
#include "platform/text/wide.h"
#include "platform/win/errors.h"

namespace qv::inject {

namespace {

constexpr std::size_t kCounterReadBytes = 256;
constexpr std::size_t kCounterTextBytes = 5;

// The printer's own key, for reading and writing; the caller closes it.
HKEY OpenPrinterKey(HANDLE printer, bool create, DWORD* disposition) {
  DWORD ignored = 0;
  return qv::device::OpenPresetUserKey(printer, create, disposition != nullptr ? disposition : &ignored);
}

// The number the bytes begin with (blanks, a sign, then decimal digits), as the counter's text is
// read; kept within a range where adding one cannot overflow.
LONG LeadingNumber(const BYTE* bytes, std::size_t size) {
  std::size_t at = 0;
  while (at < size && (bytes[at] == ' ' || bytes[at] == '\t')) ++at;
  bool negative = false;
  if (at < size && (bytes[at] == '-' || bytes[at] == '+')) negative = bytes[at++] == '-';
  long long value = 0;
  for (; at < size && bytes[at] >= '0' && bytes[at] <= '9'; ++at) {
    if (value < 1000000000LL) value = value * 10 + (bytes[at] - '0');
  }
  if (value > 1000000000LL) value = 1000000000LL;
  return static_cast<LONG>(negative ? -value : value);
}

// The output record as the caller gave it: a field goes in only when it ends inside the buffer.
class EscapeRecord {
 public:
  EscapeRecord(void* output, ULONG size) : bytes_(static_cast<BYTE*>(output)), size_(size) {}

  bool Fits(std::size_t offset, std::size_t width) const { return offset <= size_ && width <= size_ - offset; }
  void Put(std::size_t offset, DWORD value) {
    if (Fits(offset, sizeof value)) std::memcpy(bytes_ + offset, &value, sizeof value);
  }
  // At most 16 units and the terminator; the rest of the field keeps what it held.
  void PutName(std::size_t offset, std::u16string_view text) {
    WCHAR name[kStorageNameUnits] = {};
    qv::text::CopyBounded(name, kStorageNameUnits, text);
    const std::size_t units = std::char_traits<char16_t>::length(name) + 1;
    if (Fits(offset, units * sizeof(WCHAR))) std::memcpy(bytes_ + offset, name, units * sizeof(WCHAR));
  }
  BYTE* At(std::size_t offset) { return bytes_ + offset; }

 private:
  BYTE* bytes_;
  std::size_t size_;
};

std::u16string_view Bounded(const WCHAR* text, std::size_t capacity) {
  return {text, qv::devmode::BoundedLength(text, capacity)};
}

// The stored user name, filtered in the devmode itself; "UNTITLED" when nothing is left.
void FilterStoredUserName(OEMDevMode& dm, DWORD encodingIndex) {
  const std::size_t capacity = std::size(dm.storeUserName);
  dm.storeUserName[capacity - 1] = 0;
  FilterPJLText(dm.storeUserName, PjlEncodingName(encodingIndex));
  if (dm.storeUserName[0] == 0) qv::text::CopyBounded(dm.storeUserName, capacity, u"UNTITLED");
}

}  // namespace

std::optional<LONG> ReadJobCounter(HANDLE printer) {
  HKEY key = OpenPrinterKey(printer, false, nullptr);
  if (key == nullptr) return std::nullopt;
  BYTE text[kCounterReadBytes] = {};
  DWORD type = 0, size = sizeof text;
  const LONG status = RegQueryValueExW(key, kJobCountValueName, nullptr, &type, text, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return LeadingNumber(text, size < sizeof text ? size : sizeof text);
}

bool WriteJobCounter(HANDLE printer, LONG value) {
  HKEY key = OpenPrinterKey(printer, false, nullptr);
  if (key == nullptr) return false;
  // The stored form has room for four characters and a zero. The count runs from 1 to 99, so
  // only a damaged value can need more ("-5000" + 1): it starts again at 1 instead of being cut
  // to other digits ("-499").
  const int number = value < -999 || value > 9999 ? 1 : static_cast<int>(value);
  char text[kCounterTextBytes] = {};
  std::snprintf(text, sizeof text, "%d", number);
  const LONG status =
      RegSetValueExW(key, kJobCountValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

bool ReadShowJobStorageFlag(HANDLE printer, BYTE* data, DWORD* size) {
  if (data == nullptr || size == nullptr || *size == 0) return false;
  DWORD disposition = 0;
  HKEY key = OpenPrinterKey(printer, true, &disposition);
  if (key == nullptr) return false;
  DWORD type = 0, read = *size;
  LONG status = disposition == REG_CREATED_NEW_KEY
                       ? ERROR_FILE_NOT_FOUND
                       : RegQueryValueExW(key, kShowJobStorageValueName, nullptr, &type, data, &read);
  if (status == ERROR_FILE_NOT_FOUND) {
    const BYTE wanted = 1;
    status = RegSetValueExW(key, kShowJobStorageValueName, 0, REG_BINARY, &wanted, sizeof wanted);
    if (status == ERROR_SUCCESS) {
      data[0] = wanted;
      read = sizeof wanted;
    }
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return false;
  *size = read;
  return true;
}

int FillJobStorageEscape(OEMPDev* pdev, OEMDevMode* devmode, HANDLE printer, ULONG escape, const void* /*input*/,
                         ULONG outputSize, void* output) {
  if (escape != kJobStorageEscape || outputSize == 0 || output == nullptr) return 1;
  if (pdev == nullptr || devmode == nullptr) return 1;
  OEMDevMode& dm = *devmode;
  EscapeRecord record(output, outputSize);

  FilterStoredUserName(dm, pdev->iPJLEncoding);

  BYTE flag[4] = {};
  DWORD flagSize = sizeof flag;
  if (!ReadShowJobStorageFlag(printer, flag, &flagSize)) flag[0] = 0;
  const bool dialogWanted = flag[0] != 0;
  if (dialogWanted && dm.jobRetentionInstalled != 0) {
    const std::optional<DWORD> disabled = qv::device::ReadPrinterDataNumber(printer, u"HalcDisableJobRetention");
    if (disabled && *disabled != 0) dm.jobRetentionInstalled = 0;
  }

  if (dm.jobRetentionInstalled != 0 && dm.jobStorageMode != 0 && dm.jobNumbering != 0 && dm.customJobName == 0) {
    if (const std::optional<LONG> n = ReadJobCounter(printer)) {
      record.Put(kStorageNumbering, dm.jobNumbering);
      record.Put(kStorageCounter, static_cast<DWORD>(*n));
      // Past 99 the dialog's count starts again at 1.
      if (dm.jobCountFrozen == 0) WriteJobCounter(printer, *n + 1 > 99 ? 1 : *n + 1);
    }
  }

  if (dm.jobRetentionInstalled != 0 && dm.jobStorageMode != 0 && dialogWanted && pdev->bJobStorageNotified == 0) {
    pdev->bJobStorageNotified = 1;
    record.Put(kStorageShowDialog, 1);
    record.Put(kStorageCustomName, dm.customJobName);
    record.Put(kStorageNameFixed, dm.userNameFixed);
    record.PutName(kStorageUserName, Bounded(dm.storeUserName, std::size(dm.storeUserName)));
    record.PutName(kStorageJobName, Bounded(dm.storeJobName, std::size(dm.storeJobName)));
    record.Put(kStorageEncoding, pdev->iPJLEncoding);
    record.Put(kStorageCountFrozen, dm.jobCountFrozen != 0 ? 1 : 0);
    if (dm.jobCountFrozen != 0 && (dm.duplicateJobAppend == 1 || dm.duplicateJobAppend == 0))
      record.Put(kStorageDuplicate, dm.duplicateJobAppend);
  } else {
    record.Put(kStorageShowDialog, 0);
  }

  // All three are asked every time, in this order: marking the job is a side effect.
  const bool emfDespooling = qv::device::IsEmfDespoolingEnabled(printer);
  const bool icaSession = qv::device::IsIcaSession();
  JOB_INFO_2W job{};
  job.JobId = pdev->dwJobId;
  const bool remoteSession = qv::config::MarkRemoteSessionJob(printer, &job);
  const bool remoteQueue =
      dm.remoteQueue == 1 &&
      (emfDespooling || qv::device::Environment::Instance().GetWindowsKind() == qv::device::kWindowsXp);
  if (pdev->bManualDuplexDialogModal == 0 && (remoteQueue || icaSession || remoteSession) &&
      record.Fits(kStorageDuplexData, qv::config::kDuplexDataBytes)) {
    const BOOL rotated = pdev->bManualDuplexUserRotate ? qv::config::IsBackSideTurned(pdev, devmode) : FALSE;
    qv::config::FillManualDuplexData(record.At(kStorageDuplexData), rotated, pdev, devmode);
  }
  return 1;
}

}  // namespace qv::inject
