// A machine with one printer, opened, and the records the device-mode operations take: the
// public device modes, a param as the core driver fills it, stored forms of records.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devmode/oem_devmode.h"
#include "platform/ddk/devmode.h"
#include "support/temp_machine.h"

namespace qv::testing {

inline constexpr const char16_t* kPrinter = u"QV Office";

DEVMODEW PortraitA4Colour();
// A default record for the public device mode on the current machine.
OEMDevMode DefaultRecord(const DEVMODEW& pub);
// The stored form of an expanded record (14000 bytes) or of older-layout bytes, compressed as
// they are, in a 5096-byte buffer.
std::vector<BYTE> StoredForm(const void* record, std::size_t length, DWORD version);
inline std::vector<BYTE> StoredForm(const OEMDevMode& r) { return StoredForm(&r, sizeof r, r.dwVersion); }
// The expanded record of a stored form (fails the test when it does not expand to 14000 bytes).
OEMDevMode ExpandedRecord(const std::vector<BYTE>& stored);

// Makes this process the program at path (C:\...\spoolsv.exe makes it the spooler): the
// process facts are determined afresh.
void AsProcess(std::u16string_view windowsPath);

class OperationTest : public MachineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A param for the operation with the fixture's records: pOEMDMIn is in_ (when not empty),
  // pOEMDMOut out_, the public device modes pubIn_ and pubOut_.
  OEMDMPARAM Param();
  OEMDevMode Out() { return ExpandedRecord(out_); }

  HANDLE printer_ = nullptr;
  DEVMODEW pubIn_ = PortraitA4Colour();
  DEVMODEW pubOut_ = PortraitA4Colour();
  std::vector<BYTE> in_;
  std::vector<BYTE> out_ = std::vector<BYTE>(kOEMDevModeStoredSize, 0xCD);
};

}  // namespace qv::testing
