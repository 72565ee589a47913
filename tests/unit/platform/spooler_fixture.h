// The machine every spooler test starts from: one local printer with a default device mode,
// papers and media, a connection to a server, two forms and a job.
#pragma once

#include "platform/spooler/spooler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "support/bytes.h"
#include "support/temp_machine.h"

namespace qv::testing::spooler {

using qv::machine::EncodeDword;
using qv::machine::EncodeMultiString;
using qv::machine::EncodeString;
using qv::machine::ValueType;

constexpr DWORD kSz = static_cast<DWORD>(ValueType::String);
constexpr DWORD kDword = static_cast<DWORD>(ValueType::Dword);
constexpr DWORD kMultiSz = static_cast<DWORD>(ValueType::MultiString);
constexpr DWORD kBinary = static_cast<DWORD>(ValueType::Binary);

// A default device mode with 8 bytes of private part.
inline std::vector<BYTE> DefaultDevMode() {
  DEVMODEW dm{};
  std::memcpy(dm.dmDeviceName, u"QV C4550", 18);
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmDriverVersion = 0x0600;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmDriverExtra = 8;
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE;
  std::vector<BYTE> bytes(sizeof dm + 8, 0xA5);
  std::memcpy(bytes.data(), &dm, sizeof dm);
  return bytes;
}

// A sized query made as callers make it: the size first, then an exact block.
template <class T>
std::vector<BYTE> Query(const std::function<BOOL(LPBYTE, DWORD, LPDWORD)>& call) {
  DWORD needed = 0;
  call(nullptr, 0, &needed);
  std::vector<BYTE> block(needed);
  EXPECT_TRUE(call(block.data(), needed, &needed));
  return block;
}

inline std::u16string Text(const WCHAR* p) { return p ? std::u16string(p) : std::u16string(u"(null)"); }

class SpoolerTest : public qv::testing::MachineTest {
 protected:
  void SetUp() override {
    machine_->AddDriver({.name = u"QV C4550 PS",
                         .driverPath = u"PSCRIPT5.DLL",
                         .dataFile = u"QVC4550.PPD",
                         .configFile = u"PS5UI.DLL",
                         .helpFile = u"PSCRIPT.HLP",
                         .dependentFiles = {u"QVRES.DLL", u"C:\\Windows\\System32\\QVCOMMON.DLL"}});
    machine_->AddPrinter({.name = u"QV C4550",
                          .port = u"IP_10.0.0.5",
                          .driver = u"QV C4550 PS",
                          .comment = u"Second floor",
                          .location = u"Room 2.14",
                          .devMode = DefaultDevMode(),
                          .papers = {{9, u"A4"}, {1, u"Letter"}, {5, u"Legal"}},
                          .mediaTypes = {{257, u"Plain"}, {258, u"Thick"}}});
    machine_->AddPrinter({.name = u"QV Remote", .server = u"PRTSRV", .port = u"IP_10.0.0.9", .driver = u"QV C4550 PS"});
    machine_->AddForm({.name = u"A4", .width = 210000, .height = 297000, .right = 210000, .bottom = 297000});
    machine_->AddForm({.name = u"Letter", .width = 215900, .height = 279400, .right = 215900, .bottom = 279400});
    job_ = machine_->AddJob({.printer = u"QV C4550", .userName = u"alice", .document = u"Report.docx",
                             .datatype = u"NT EMF 1.008", .submitted = "2024-03-15 09:30:05.250"});
    ASSERT_TRUE(OpenPrinterW(u"qv c4550", &printer_, nullptr));
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
  }

  HANDLE printer_ = nullptr;
  DWORD job_ = 0;
};

}  // namespace qv::testing::spooler
