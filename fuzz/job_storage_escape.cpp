// Escape 3900 and the job-storage writer on arbitrary device-mode fields, device state, printer
// key values, printer data and output sizes.
//
// Input, read through a bounded reader (missing bytes are zero):
//   12 x u32  jobRetentionInstalled, jobStorageMode, jobNumbering, customJobName, jobCountFrozen,
//             duplicateJobAppend, duplicateJobCheck, userNameFixed, remoteQueue, manualDuplex,
//             iPJLEncoding, flags
//   i32 pin, u32 jobCounterNew, u16 output size, 24 x i32 manual-duplex offsets
//   u8 n, n bytes: "ShowJobStorageDlg" (flags bit 8: the value is there)
//   u8 n, n bytes: "iJobCount" (flags bit 9: the value is there)
//   the rest: UTF-16 units, split in three for storeUserName, storeJobName and wszJobName.
// Flag bits: 0 bJobStorageNotified, 1 bManualDuplexDialogModal, 2 bManualDuplexUserRotate,
// 3 an ICA session, 4 faceUpOutput, 5 EMF despooling, 6 "HalcDisableJobRetention", 7 a
// multi-function printer, 10 usePin, 11 securePrint, 12 printerModel 4, 13 pdlType 3.
//
// Checked: the escape answers 1 and writes only inside the output size (the buffer is exactly
// that large); the stored user name it leaves in the devmode is not empty and holds nothing the
// encoding's PJL filter would replace; every block the writer produces is whole PJL lines whose
// quoted values hold no quote and no control character.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/environment.h"
#include "inject/job_storage.h"
#include "job_names/pjl_text_filter.h"
#include "platform/kernel/environment.h"
#include "platform/machine/current.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "support/fake_core_driver.h"

namespace {

constexpr const char16_t* kPrinter = u"QV Fuzz Storage";
constexpr const char16_t* kKeyPath = u"Software\\Quenvalle\\{F022}";

struct FuzzMachine {
  FuzzMachine() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvfuzz-storage-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    root = pattern;
    machine = qv::machine::Machine::Create(root);
    machine->AddDriver({.name = u"QV Fuzz Driver", .driverPath = u"PSCRIPT5.DLL", .dependentFiles = {u"QVPS5.DLL"}});
    machine->AddPrinter({.name = kPrinter, .port = u"IP_10.0.0.7", .driver = u"QV Fuzz Driver"});
    machine->SetPrinterData(kPrinter, u"QVPresetRoot", u"QVRestrictedUserGuid", 1, qv::machine::EncodeString(u"{F022}"));
  }
  ~FuzzMachine() {
    qv::machine::UseMachine(nullptr);
    machine.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
  std::shared_ptr<qv::machine::Machine> machine;
};

FuzzMachine& Machine() {
  static FuzzMachine m;
  return m;
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::vector<std::uint8_t> Take(std::size_t count) {
    std::vector<std::uint8_t> bytes(count, 0);
    const std::size_t n = std::min(count, size_);
    std::copy(data_, data_ + n, bytes.begin());
    data_ += n;
    size_ -= n;
    return bytes;
  }
  template <typename T>
  T Get() {
    const std::vector<std::uint8_t> bytes = Take(sizeof(T));
    T value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
  }
  std::size_t Left() const { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

void PutUnits(WCHAR* field, std::size_t capacity, const std::vector<std::uint8_t>& bytes) {
  std::memset(field, 0, capacity * sizeof(WCHAR));
  const std::size_t units = std::min(capacity - 1, bytes.size() / 2);
  if (units != 0) std::memcpy(field, bytes.data(), units * sizeof(WCHAR));
}

// Whole PJL lines: "@PJL ", no control byte but the LF at the end, an even count of quotes and
// nothing but printable text inside them.
bool AreWholePjlLines(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    if (line.compare(0, 5, "@PJL ") != 0) return false;
    std::size_t quotes = 0;
    for (const char c : line) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7F) return false;
      quotes += c == '"';
    }
    if (quotes % 2 != 0) return false;
    at = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzMachine& m = Machine();
  qv::machine::UseMachine(m.machine);
  qv::device::Environment::Instance().Reset();
  Reader in(data, size);

  auto dm = std::make_unique<OEMDevMode>();
  auto pdev = std::make_unique<OEMPDev>();
  std::memset(dm.get(), 0, sizeof(OEMDevMode));
  std::memset(pdev.get(), 0, sizeof(OEMPDev));
  dm->jobRetentionInstalled = in.Get<DWORD>();
  dm->jobStorageMode = in.Get<DWORD>();
  dm->jobNumbering = in.Get<DWORD>();
  dm->customJobName = in.Get<DWORD>();
  dm->jobCountFrozen = in.Get<DWORD>();
  dm->duplicateJobAppend = in.Get<DWORD>();
  dm->duplicateJobCheck = in.Get<DWORD>();
  dm->userNameFixed = in.Get<DWORD>();
  dm->remoteQueue = in.Get<DWORD>();
  dm->manualDuplex = in.Get<DWORD>();
  pdev->iPJLEncoding = in.Get<DWORD>();
  const DWORD flags = in.Get<DWORD>();
  dm->pin = in.Get<LONG>();
  dm->jobCounterNew = in.Get<DWORD>();
  const std::uint16_t outputSize = in.Get<std::uint16_t>();
  for (LONG& offset : dm->manualDuplexOffsets) offset = in.Get<LONG>();
  const std::vector<std::uint8_t> showFlag = in.Take(in.Get<std::uint8_t>());
  const std::vector<std::uint8_t> counter = in.Take(in.Get<std::uint8_t>());
  const std::vector<std::uint8_t> rest = in.Take(in.Left());
  const std::size_t third = rest.size() / 3;
  PutUnits(dm->storeUserName, std::size(dm->storeUserName), {rest.begin(), rest.begin() + third});
  PutUnits(dm->storeJobName, std::size(dm->storeJobName), {rest.begin() + third, rest.begin() + 2 * third});
  PutUnits(pdev->wszJobName, kJobNameUnits, {rest.begin() + 2 * third, rest.end()});

  pdev->bJobStorageNotified = flags & 1;
  pdev->bManualDuplexDialogModal = (flags >> 1) & 1;
  pdev->bManualDuplexUserRotate = (flags >> 2) & 1;
  dm->faceUpOutput = (flags >> 4) & 1;
  dm->usePin = (flags >> 10) & 1;
  dm->securePrint = (flags >> 11) & 1;
  dm->printerModel = (flags >> 12) & 1 ? 4 : 0;
  dm->pdlType = (flags >> 13) & 1 ? 3 : 0;
  SetEnvironmentVariableW(u"SESSIONNAME", (flags >> 3) & 1 ? u"ICA-tcp#1" : u"Console");
  m.machine->SetPrinterData(kPrinter, u"", u"EmfDespoolingSetting", 4, qv::machine::EncodeDword((flags >> 5) & 1));
  m.machine->SetPrinterData(kPrinter, u"", u"HalcDisableJobRetention", 4, qv::machine::EncodeDword((flags >> 6) & 1));
  if (m.machine->RegistryKeyExists(qv::machine::Hive::CurrentUser, kKeyPath))
    m.machine->DeleteRegistryKey(qv::machine::Hive::CurrentUser, kKeyPath);
  if ((flags >> 8) & 1)
    m.machine->SetRegistryValue(qv::machine::Hive::CurrentUser, kKeyPath, u"ShowJobStorageDlg", REG_BINARY, showFlag);
  if ((flags >> 9) & 1)
    m.machine->SetRegistryValue(qv::machine::Hive::CurrentUser, kKeyPath, u"iJobCount", REG_SZ, counter);

  qv::testing::FakeDriverPS driver;
  if ((flags >> 7) & 1) driver.features["ProductClass"] = "CanonMFD";
  qv::testing::FakeDevice device;
  device.OpenPrinter(kPrinter);
  pdev->pOEMHelp = &driver;
  pdev->pDM = dm.get();
  device.devobj.pdevOEM = pdev.get();

  // Exactly the size announced, so a write past it is caught by the sanitizer.
  std::vector<BYTE> output(outputSize, 0xA5);
  if (qv::inject::FillJobStorageEscape(pdev.get(), dm.get(), device.devobj.hPrinter, qv::inject::kJobStorageEscape,
                                       nullptr, outputSize, output.empty() ? nullptr : output.data()) != 1)
    abort();
  if (outputSize != 0) {
    if (dm->storeUserName[0] == 0) abort();
    const char* encoding = qv::inject::PjlEncodingName(pdev->iPJLEncoding);
    for (std::size_t i = 0; i < std::size(dm->storeUserName) && dm->storeUserName[i] != 0; ++i)
      if (qv::inject::IsPjlUnitReplaced(dm->storeUserName[i], encoding)) abort();
  }

  qv::inject::WriteJobStorage(&device.devobj, dm.get());
  if (!AreWholePjlLines(driver.spooled)) abort();
  return 0;
}
