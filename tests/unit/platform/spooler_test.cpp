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

namespace {

using qv::machine::EncodeDword;
using qv::machine::EncodeMultiString;
using qv::machine::EncodeString;
using qv::machine::ValueType;

constexpr DWORD kSz = static_cast<DWORD>(ValueType::String);
constexpr DWORD kDword = static_cast<DWORD>(ValueType::Dword);
constexpr DWORD kMultiSz = static_cast<DWORD>(ValueType::MultiString);
constexpr DWORD kBinary = static_cast<DWORD>(ValueType::Binary);

// A default device mode with 8 bytes of private part.
std::vector<BYTE> DefaultDevMode() {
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

std::u16string Text(const WCHAR* p) { return p ? std::u16string(p) : std::u16string(u"(null)"); }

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

// ---------------------------------------------------------------------------------------------
// The sized-query dance and the block of every sized call.

// A sized call of the spooler: (buffer, size, needed, returned count).
using SizedCall = std::function<BOOL(HANDLE printer, DWORD job, LPBYTE, DWORD, LPDWORD, LPDWORD)>;

struct SizedCase {
  const char* name;
  SizedCall call;
  std::size_t recordSize;  // 0: the answer is one text, not records
  std::vector<std::size_t> texts;  // offsets of the text pointers in each record
  std::vector<std::size_t> data;   // offsets of other pointers into the block
  DWORD count;
};

template <class Fn>
SizedCall Single(Fn fn) {
  return [fn](HANDLE h, DWORD job, LPBYTE buf, DWORD cb, LPDWORD needed, LPDWORD returned) {
    *returned = 1;
    return fn(h, job, buf, cb, needed);
  };
}

const SizedCase kSizedCases[] = {
    {"GetPrinterW 1",
     Single([](HANDLE h, DWORD, LPBYTE b, DWORD c, LPDWORD n) { return GetPrinterW(h, 1, b, c, n); }),
     sizeof(PRINTER_INFO_1W),
     {offsetof(PRINTER_INFO_1W, pDescription), offsetof(PRINTER_INFO_1W, pName), offsetof(PRINTER_INFO_1W, pComment)},
     {},
     1},
    {"GetPrinterW 2",
     Single([](HANDLE h, DWORD, LPBYTE b, DWORD c, LPDWORD n) { return GetPrinterW(h, 2, b, c, n); }),
     sizeof(PRINTER_INFO_2W),
     {offsetof(PRINTER_INFO_2W, pPrinterName), offsetof(PRINTER_INFO_2W, pShareName),
      offsetof(PRINTER_INFO_2W, pPortName), offsetof(PRINTER_INFO_2W, pDriverName), offsetof(PRINTER_INFO_2W, pComment),
      offsetof(PRINTER_INFO_2W, pLocation), offsetof(PRINTER_INFO_2W, pSepFile),
      offsetof(PRINTER_INFO_2W, pPrintProcessor), offsetof(PRINTER_INFO_2W, pDatatype),
      offsetof(PRINTER_INFO_2W, pParameters)},
     {offsetof(PRINTER_INFO_2W, pDevMode)},
     1},
    {"GetPrinterW 4",
     Single([](HANDLE h, DWORD, LPBYTE b, DWORD c, LPDWORD n) { return GetPrinterW(h, 4, b, c, n); }),
     sizeof(PRINTER_INFO_4W),
     {offsetof(PRINTER_INFO_4W, pPrinterName)},
     {},
     1},
    {"GetPrinterW 5",
     Single([](HANDLE h, DWORD, LPBYTE b, DWORD c, LPDWORD n) { return GetPrinterW(h, 5, b, c, n); }),
     sizeof(PRINTER_INFO_5W),
     {offsetof(PRINTER_INFO_5W, pPrinterName), offsetof(PRINTER_INFO_5W, pPortName)},
     {},
     1},
    {"GetPrinterDriverW 3",
     Single([](HANDLE h, DWORD, LPBYTE b, DWORD c, LPDWORD n) { return GetPrinterDriverW(h, nullptr, 3, b, c, n); }),
     sizeof(DRIVER_INFO_3W),
     {offsetof(DRIVER_INFO_3W, pName), offsetof(DRIVER_INFO_3W, pEnvironment), offsetof(DRIVER_INFO_3W, pDriverPath),
      offsetof(DRIVER_INFO_3W, pDataFile), offsetof(DRIVER_INFO_3W, pConfigFile), offsetof(DRIVER_INFO_3W, pHelpFile),
      offsetof(DRIVER_INFO_3W, pDependentFiles), offsetof(DRIVER_INFO_3W, pMonitorName),
      offsetof(DRIVER_INFO_3W, pDefaultDataType)},
     {},
     1},
    {"GetPrinterDriverDirectoryW 1",
     Single([](HANDLE, DWORD, LPBYTE b, DWORD c, LPDWORD n) {
       return GetPrinterDriverDirectoryW(nullptr, nullptr, 1, b, c, n);
     }),
     0,
     {},
     {},
     1},
    {"GetJobW 2",
     Single([](HANDLE h, DWORD job, LPBYTE b, DWORD c, LPDWORD n) { return GetJobW(h, job, 2, b, c, n); }),
     sizeof(JOB_INFO_2W),
     {offsetof(JOB_INFO_2W, pPrinterName), offsetof(JOB_INFO_2W, pMachineName), offsetof(JOB_INFO_2W, pUserName),
      offsetof(JOB_INFO_2W, pDocument), offsetof(JOB_INFO_2W, pNotifyName), offsetof(JOB_INFO_2W, pDatatype),
      offsetof(JOB_INFO_2W, pPrintProcessor), offsetof(JOB_INFO_2W, pParameters), offsetof(JOB_INFO_2W, pDriverName)},
     {offsetof(JOB_INFO_2W, pDevMode)},
     1},
    {"EnumFormsW 1",
     [](HANDLE h, DWORD, LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) { return EnumFormsW(h, 1, b, c, n, r); },
     sizeof(FORM_INFO_1W),
     {offsetof(FORM_INFO_1W, pName)},
     {},
     2},
    {"EnumPortsW 2",
     [](HANDLE, DWORD, LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) { return EnumPortsW(nullptr, 2, b, c, n, r); },
     sizeof(PORT_INFO_2W),
     {offsetof(PORT_INFO_2W, pPortName), offsetof(PORT_INFO_2W, pMonitorName), offsetof(PORT_INFO_2W, pDescription)},
     {},
     2},
    {"EnumPrintersW 2 local",
     [](HANDLE, DWORD, LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) {
       return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, b, c, n, r);
     },
     sizeof(PRINTER_INFO_2W),
     {offsetof(PRINTER_INFO_2W, pPrinterName), offsetof(PRINTER_INFO_2W, pPortName),
      offsetof(PRINTER_INFO_2W, pDriverName), offsetof(PRINTER_INFO_2W, pDatatype)},
     {offsetof(PRINTER_INFO_2W, pDevMode)},
     1},
    {"EnumPrintersW 1 local and connections",
     [](HANDLE, DWORD, LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) {
       return EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 1, b, c, n, r);
     },
     sizeof(PRINTER_INFO_1W),
     {offsetof(PRINTER_INFO_1W, pDescription), offsetof(PRINTER_INFO_1W, pName), offsetof(PRINTER_INFO_1W, pComment)},
     {},
     2},
    {"EnumPrintersW 4 name",
     [](HANDLE, DWORD, LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) {
       return EnumPrintersW(PRINTER_ENUM_NAME | PRINTER_ENUM_CONNECTIONS, nullptr, 4, b, c, n, r);
     },
     sizeof(PRINTER_INFO_4W),
     {offsetof(PRINTER_INFO_4W, pPrinterName)},
     {},
     2},
    {"EnumPrintProcessorDatatypesW 1",
     [](HANDLE, DWORD, LPBYTE b, DWORD c, LPDWORD n, LPDWORD r) {
       return EnumPrintProcessorDatatypesW(nullptr, u"WinPrint", 1, b, c, n, r);
     },
     sizeof(DATATYPES_INFO_1W),
     {offsetof(DATATYPES_INFO_1W, pName)},
     {},
     9},
};

// True when [p, p + size) lies in the block.
bool Inside(const BYTE* block, DWORD blockSize, const void* p, std::size_t size) {
  auto* b = static_cast<const BYTE*>(p);
  return b >= block && b + size <= block + blockSize;
}

TEST_F(SpoolerTest, SizedQueriesAnswerTheSizeThenFillAnExactBlockWhoseTextsLieInside) {
  for (const SizedCase& c : kSizedCases) {
    SCOPED_TRACE(c.name);
    DWORD needed = 0, returned = 77;
    SetLastError(0);
    EXPECT_FALSE(c.call(printer_, job_, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_GE(needed, c.recordSize * c.count);
    ASSERT_GT(needed, 0u);

    std::vector<BYTE> shortBlock(needed - 1);
    DWORD shortNeeded = 0;
    SetLastError(0);
    EXPECT_FALSE(c.call(printer_, job_, shortBlock.data(), needed - 1, &shortNeeded, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(shortNeeded, needed);

    std::vector<BYTE> block(needed);  // exactly sized: a write past it trips the sanitizers
    DWORD exactNeeded = 0;
    ASSERT_TRUE(c.call(printer_, job_, block.data(), needed, &exactNeeded, &returned));
    EXPECT_EQ(exactNeeded, needed);
    EXPECT_EQ(returned, c.count);
    for (DWORD i = 0; i < c.count && c.recordSize; ++i) {
      const BYTE* record = block.data() + i * c.recordSize;
      for (std::size_t offset : c.texts) {
        const WCHAR* text = nullptr;
        std::memcpy(&text, record + offset, sizeof text);
        ASSERT_NE(text, nullptr) << "record " << i << " offset " << offset;
        ASSERT_TRUE(Inside(block.data(), needed, text, sizeof(WCHAR))) << "record " << i << " offset " << offset;
        ASSERT_TRUE(Inside(block.data(), needed, text, (std::u16string_view(text).size() + 1) * sizeof(WCHAR)));
        EXPECT_GE(static_cast<const void*>(text), static_cast<const void*>(block.data() + c.count * c.recordSize))
            << "texts follow the fixed records";
      }
      for (std::size_t offset : c.data) {
        const BYTE* data = nullptr;
        std::memcpy(&data, record + offset, sizeof data);
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(Inside(block.data(), needed, data, sizeof(DEVMODEW) + 8));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % alignof(DEVMODEW), 0u);
      }
    }
  }
}

TEST_F(SpoolerTest, SizedQueriesRefuseANullBufferWithASize) {
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterW(printer_, 2, nullptr, 100, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
}

// ---------------------------------------------------------------------------------------------
// Printers and handles.

template <class T>
std::vector<BYTE> Query(const std::function<BOOL(LPBYTE, DWORD, LPDWORD)>& call) {
  DWORD needed = 0;
  call(nullptr, 0, &needed);
  std::vector<BYTE> block(needed);
  EXPECT_TRUE(call(block.data(), needed, &needed));
  return block;
}

TEST_F(SpoolerTest, PrinterRecordsDescribeTheLocalPrinter) {
  auto b2 = Query<PRINTER_INFO_2W>([&](LPBYTE b, DWORD c, LPDWORD n) { return GetPrinterW(printer_, 2, b, c, n); });
  const auto& p2 = *reinterpret_cast<const PRINTER_INFO_2W*>(b2.data());
  EXPECT_EQ(p2.pServerName, nullptr);
  EXPECT_EQ(Text(p2.pPrinterName), u"QV C4550");
  EXPECT_EQ(Text(p2.pPortName), u"IP_10.0.0.5");
  EXPECT_EQ(Text(p2.pDriverName), u"QV C4550 PS");
  EXPECT_EQ(Text(p2.pPrintProcessor), u"winprint");
  EXPECT_EQ(p2.Attributes, PRINTER_ATTRIBUTE_LOCAL);
  EXPECT_EQ(p2.cJobs, 1u);
  ASSERT_NE(p2.pDevMode, nullptr);
  auto dm = DefaultDevMode();
  EXPECT_EQ(std::memcmp(p2.pDevMode, dm.data(), dm.size()), 0);

  auto b1 = Query<PRINTER_INFO_1W>([&](LPBYTE b, DWORD c, LPDWORD n) { return GetPrinterW(printer_, 1, b, c, n); });
  const auto& p1 = *reinterpret_cast<const PRINTER_INFO_1W*>(b1.data());
  EXPECT_EQ(Text(p1.pDescription), u"QV C4550,QV C4550 PS,Room 2.14");
  EXPECT_EQ(Text(p1.pComment), u"Second floor");

  auto b5 = Query<PRINTER_INFO_5W>([&](LPBYTE b, DWORD c, LPDWORD n) { return GetPrinterW(printer_, 5, b, c, n); });
  const auto& p5 = *reinterpret_cast<const PRINTER_INFO_5W*>(b5.data());
  EXPECT_EQ(Text(p5.pPortName), u"IP_10.0.0.5");
  EXPECT_EQ(p5.TransmissionRetryTimeout, 45000u);
}

TEST_F(SpoolerTest, ConnectionsAreNamedAfterTheirServer) {
  HANDLE remote = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"\\\\prtsrv\\QV REMOTE", &remote, nullptr));
  auto b2 = Query<PRINTER_INFO_2W>([&](LPBYTE b, DWORD c, LPDWORD n) { return GetPrinterW(remote, 2, b, c, n); });
  const auto& p2 = *reinterpret_cast<const PRINTER_INFO_2W*>(b2.data());
  EXPECT_EQ(Text(p2.pServerName), u"\\\\PRTSRV");
  EXPECT_EQ(Text(p2.pPrinterName), u"\\\\PRTSRV\\QV Remote");
  auto b4 = Query<PRINTER_INFO_4W>([&](LPBYTE b, DWORD c, LPDWORD n) { return GetPrinterW(remote, 4, b, c, n); });
  const auto& p4 = *reinterpret_cast<const PRINTER_INFO_4W*>(b4.data());
  EXPECT_EQ(Text(p4.pServerName), u"\\\\PRTSRV");
  EXPECT_EQ(Text(p4.pPrinterName), u"\\\\PRTSRV\\QV Remote");
  EXPECT_TRUE(ClosePrinter(remote));

  // The same printer behind another server is not it; a local printer answers to this machine's name.
  EXPECT_FALSE(OpenPrinterW(u"\\\\OTHER\\QV Remote", &remote, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  ASSERT_TRUE(OpenPrinterW(u"\\\\QVHOST\\QV C4550", &remote, nullptr));
  EXPECT_TRUE(ClosePrinter(remote));
}

TEST_F(SpoolerTest, EnumPrintersSelectsByFlags) {
  struct Case {
    DWORD flags;
    const WCHAR* name;
    std::vector<std::u16string> printers;
  };
  const Case cases[] = {
      {PRINTER_ENUM_LOCAL, nullptr, {u"QV C4550"}},
      {PRINTER_ENUM_CONNECTIONS, nullptr, {u"\\\\PRTSRV\\QV Remote"}},
      {PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, {u"QV C4550", u"\\\\PRTSRV\\QV Remote"}},
      {PRINTER_ENUM_NAME, u"\\\\qvhost", {u"QV C4550"}},
      {PRINTER_ENUM_NAME, u"\\\\PRTSRV", {u"\\\\PRTSRV\\QV Remote"}},
      {PRINTER_ENUM_NETWORK, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags);
    DWORD needed = 0, returned = 0;
    EnumPrintersW(c.flags, c.name, 4, nullptr, 0, &needed, &returned);
    std::vector<BYTE> block(needed);
    ASSERT_TRUE(EnumPrintersW(c.flags, c.name, 4, block.data(), needed, &needed, &returned));
    std::vector<std::u16string> names;
    for (DWORD i = 0; i < returned; ++i) names.push_back(reinterpret_cast<PRINTER_INFO_4W*>(block.data())[i].pPrinterName);
    EXPECT_EQ(names, c.printers);
  }
  DWORD needed = 0, returned = 0;
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_NAME, u"QV C4550", 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(SpoolerTest, HandlesAndLevelsAreChecked) {
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinterW(u"No Such Printer", &h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(h, nullptr);

  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterW(printer_, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  EXPECT_FALSE(GetPrinterDriverW(printer_, nullptr, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);

  // The server handle lists forms but is no printer.
  HANDLE server = nullptr;
  ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
  DWORD returned = 0;
  EXPECT_FALSE(EnumFormsW(server, 1, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(GetPrinterW(server, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(ClosePrinter(server));

  // A closed handle is refused, never followed.
  HANDLE closed = printer_;
  ASSERT_TRUE(ClosePrinter(printer_));
  printer_ = nullptr;
  EXPECT_FALSE(GetPrinterW(closed, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetPrinterDataW(closed, u"x", nullptr, nullptr, 0, &needed), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ClosePrinter(closed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SpoolerTest, ADevModeShorterThanItClaimsIsNotHandedOut) {
  auto dm = DefaultDevMode();
  dm.resize(sizeof(DEVMODEW) + 4);  // claims 8 private bytes, holds 4
  machine_->AddPrinter({.name = u"Damaged", .port = u"LPT1:", .driver = u"QV C4550 PS", .devMode = dm});
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Damaged", &h, nullptr));
  auto b2 = Query<PRINTER_INFO_2W>([&](LPBYTE b, DWORD c, LPDWORD n) { return GetPrinterW(h, 2, b, c, n); });
  EXPECT_EQ(reinterpret_cast<const PRINTER_INFO_2W*>(b2.data())->pDevMode, nullptr);
  ClosePrinter(h);
}

// ---------------------------------------------------------------------------------------------
// Drivers.

TEST_F(SpoolerTest, DriverRecordGivesFullPathsInTheDriverFolder) {
  auto b = Query<DRIVER_INFO_3W>(
      [&](LPBYTE p, DWORD c, LPDWORD n) { return GetPrinterDriverW(printer_, u"windows x64", 3, p, c, n); });
  const auto& d = *reinterpret_cast<const DRIVER_INFO_3W*>(b.data());
  EXPECT_EQ(d.cVersion, 3u);
  EXPECT_EQ(Text(d.pEnvironment), u"Windows x64");
  EXPECT_EQ(Text(d.pDriverPath), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\PSCRIPT5.DLL");
  EXPECT_EQ(Text(d.pDataFile), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVC4550.PPD");
  const std::u16string expected =
      std::u16string(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVRES.DLL") + u'\0' +
      u"C:\\Windows\\System32\\QVCOMMON.DLL" + u'\0' + u'\0';
  EXPECT_EQ(std::u16string(d.pDependentFiles, expected.size()), expected);
  EXPECT_EQ(Text(d.pDefaultDataType), u"RAW");

  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverW(printer_, u"Windows NT x86", 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTER_DRIVER);
  EXPECT_FALSE(GetPrinterDriverW(printer_, u"Plan 9", 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ENVIRONMENT);
}

TEST_F(SpoolerTest, DriverDirectoryInBothCharacterSets) {
  WCHAR wide[64] = {};
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(wide), sizeof wide, &needed));
  EXPECT_EQ(std::u16string(wide), u"C:\\Windows\\System32\\spool\\drivers\\x64");
  EXPECT_EQ(needed, 38u * 2);

  char narrow[38] = {};
  EXPECT_FALSE(GetPrinterDriverDirectoryA(nullptr, "Windows x64", 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_EQ(needed, 38u);
  ASSERT_TRUE(GetPrinterDriverDirectoryA(nullptr, "Windows x64", 1, reinterpret_cast<LPBYTE>(narrow), 38, &needed));
  EXPECT_STREQ(narrow, "C:\\Windows\\System32\\spool\\drivers\\x64");
  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

// ---------------------------------------------------------------------------------------------
// Printer data.

TEST_F(SpoolerTest, PrinterDataKeepsItsTypeAndAnswersInTwoCalls) {
  struct Case {
    const char* name;
    const WCHAR* key;  // null: GetPrinterDataW
    const WCHAR* value;
    DWORD type;
    std::vector<BYTE> data;
  };
  const Case cases[] = {
      {"dword", nullptr, u"QVPassthrough", kDword, EncodeDword(0x01020304)},
      {"string", nullptr, u"QVModel", kSz, EncodeString(u"C4550")},
      {"multi-string", nullptr, u"QVTrays", kMultiSz, EncodeMultiString({u"Tray 1", u"Tray 2"})},
      {"binary", nullptr, u"QVBlob", kBinary, {1, 2, 3, 0, 5}},
      {"empty binary", nullptr, u"QVNothing", kBinary, {}},
      {"below a named key", u"PrinterDriverData\\BidiCache", u"Status", kSz, EncodeString(u"Ready")},
      {"another tree", u"DMCDriverData\\Printing\\DevModeItems", u"Item", kDword, EncodeDword(7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_->SetPrinterData(u"QV C4550", c.key ? c.key : u"", c.value, c.type, c.data);
    auto get = [&](LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
      return c.key ? GetPrinterDataExW(printer_, c.key, c.value, type, data, size, needed)
                   : GetPrinterDataW(printer_, c.value, type, data, size, needed);
    };
    DWORD type = 0, needed = 99;
    if (!c.data.empty()) {
      EXPECT_EQ(get(&type, nullptr, 0, &needed), ERROR_MORE_DATA);
      EXPECT_EQ(needed, c.data.size());
      EXPECT_EQ(type, c.type);
      std::vector<BYTE> shortBuf(c.data.size() - 1);
      EXPECT_EQ(get(&type, shortBuf.data(), static_cast<DWORD>(shortBuf.size()), &needed), ERROR_MORE_DATA);
    }
    std::vector<BYTE> buf(c.data.size());
    type = 0;
    ASSERT_EQ(get(&type, buf.data(), static_cast<DWORD>(buf.size()), &needed), ERROR_SUCCESS);
    EXPECT_EQ(needed, c.data.size());
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(buf, c.data);
  }
  DWORD needed = 0;
  EXPECT_EQ(GetPrinterDataW(printer_, u"Missing", nullptr, nullptr, 0, &needed), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetPrinterDataExW(printer_, u"PrinterDriverData\\Missing", u"Status", nullptr, nullptr, 0, &needed),
            ERROR_FILE_NOT_FOUND);
  // A value of GetPrinterDataW's key is not one of the printer's own key.
  EXPECT_EQ(GetPrinterDataExW(printer_, u"PrinterDriverData", u"qvmodel", nullptr, nullptr, 0, &needed),
            ERROR_MORE_DATA);
}

TEST_F(SpoolerTest, PrinterDataWritesLandInThePrintersKeyAndCanBeDeleted) {
  const auto marker = EncodeString(u"done");
  EXPECT_EQ(SetPrinterDataW(printer_, u"QVUpgraded", kSz, marker.data(), static_cast<DWORD>(marker.size())),
            ERROR_SUCCESS);
  auto stored = machine_->PrinterData(u"QV C4550", u"", u"QVUpgraded");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, kSz);
  EXPECT_EQ(stored->data, marker);

  const auto number = EncodeDword(42);
  EXPECT_EQ(SetPrinterDataExW(printer_, u"PrinterDriverData\\UpgradeInfo", u"Version", kDword, number.data(), 4),
            ERROR_SUCCESS);
  stored = machine_->PrinterData(u"QV C4550", u"PrinterDriverData\\UpgradeInfo", u"Version");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data, number);

  EXPECT_EQ(DeletePrinterDataW(printer_, u"qvupgraded"), ERROR_SUCCESS);
  EXPECT_EQ(DeletePrinterDataW(printer_, u"QVUpgraded"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DeletePrinterDataExW(printer_, u"PrinterDriverData\\UpgradeInfo", u"Version"), ERROR_SUCCESS);
  EXPECT_EQ(DeletePrinterDataExW(printer_, u"NoKey", u"Version"), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(machine_->PrinterData(u"QV C4550", u"", u"QVUpgraded"));

  EXPECT_EQ(SetPrinterDataExW(printer_, u"", u"Version", kDword, number.data(), 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetPrinterDataW(printer_, u"Version", kDword, nullptr, 4), ERROR_INVALID_PARAMETER);
}

TEST_F(SpoolerTest, AHandleFollowsThePrintersKeyWhenItIsDeletedAndMadeAgain) {
  machine_->SetPrinterData(u"QV C4550", u"", u"Generation", kDword, EncodeDword(1));
  DWORD value = 0, needed = 0;
  ASSERT_EQ(GetPrinterDataW(printer_, u"Generation", nullptr, reinterpret_cast<LPBYTE>(&value), 4, &needed),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);
  machine_->DeleteRegistryKey(qv::machine::Hive::LocalMachine, qv::machine::PrinterKeyPath(u"QV C4550"));
  machine_->CreateRegistryKey(qv::machine::Hive::LocalMachine, u"SOFTWARE\\Reuses\\The\\Freed\\Ids");
  EXPECT_EQ(GetPrinterDataW(printer_, u"Generation", nullptr, reinterpret_cast<LPBYTE>(&value), 4, &needed),
            ERROR_FILE_NOT_FOUND);
  machine_->SetPrinterData(u"QV C4550", u"", u"Generation", kDword, EncodeDword(2));
  ASSERT_EQ(GetPrinterDataW(printer_, u"Generation", nullptr, reinterpret_cast<LPBYTE>(&value), 4, &needed),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 2u);
}

TEST_F(SpoolerTest, AStandardUserWritesPrinterDataOnlyThroughAnAdministrationHandle) {
  machine_->SetSetting(qv::machine::setting::kStandardUser, "1");
  const auto number = EncodeDword(7);
  EXPECT_EQ(SetPrinterDataW(printer_, u"QVSTSSTR", kDword, number.data(), 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DeletePrinterDataW(printer_, u"QVSTSSTR"), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(machine_->PrinterData(u"QV C4550", u"", u"QVSTSSTR"));

  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE admin = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"QV C4550", &admin, &all));
  EXPECT_EQ(SetPrinterDataW(admin, u"QVSTSSTR", kDword, number.data(), 4), ERROR_SUCCESS);
  EXPECT_EQ(DeletePrinterDataW(admin, u"QVSTSSTR"), ERROR_SUCCESS);
  ClosePrinter(admin);
}

// ---------------------------------------------------------------------------------------------
// Jobs.

TEST_F(SpoolerTest, JobRecordCarriesTheStoredJob) {
  auto b = Query<JOB_INFO_2W>([&](LPBYTE p, DWORD c, LPDWORD n) { return GetJobW(printer_, job_, 2, p, c, n); });
  const auto& j = *reinterpret_cast<const JOB_INFO_2W*>(b.data());
  EXPECT_EQ(j.JobId, job_);
  EXPECT_EQ(Text(j.pPrinterName), u"QV C4550");
  EXPECT_EQ(Text(j.pMachineName), u"\\\\QVHOST");
  EXPECT_EQ(Text(j.pUserName), u"alice");
  EXPECT_EQ(Text(j.pDocument), u"Report.docx");
  EXPECT_EQ(Text(j.pDatatype), u"NT EMF 1.008");
  EXPECT_EQ(Text(j.pDriverName), u"QV C4550 PS");
  EXPECT_EQ(j.pStatus, nullptr);
  EXPECT_EQ(j.Submitted.wYear, 2024);
  EXPECT_EQ(j.Submitted.wMonth, 3);
  EXPECT_EQ(j.Submitted.wDay, 15);
  EXPECT_EQ(j.Submitted.wDayOfWeek, 5);  // a Friday
  EXPECT_EQ(j.Submitted.wHour, 9);
  EXPECT_EQ(j.Submitted.wSecond, 5);
  EXPECT_EQ(j.Submitted.wMilliseconds, 250);

  HANDLE remote = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"QV Remote", &remote, nullptr));
  DWORD needed = 0;
  EXPECT_FALSE(GetJobW(remote, job_, 2, nullptr, 0, &needed));  // not that printer's job
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetJobW(printer_, job_ + 100, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetJobW(printer_, job_, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  ClosePrinter(remote);
}

TEST_F(SpoolerTest, SetJobWritesTheRecordBack) {
  auto b = Query<JOB_INFO_2W>([&](LPBYTE p, DWORD c, LPDWORD n) { return GetJobW(printer_, job_, 2, p, c, n); });
  JOB_INFO_2W record;
  std::memcpy(&record, b.data(), sizeof record);
  std::u16string longer = u"CORP\\alice.longername";
  record.pUserName = longer.data();
  record.pDocument = nullptr;  // keeps the stored document
  record.Position = JOB_POSITION_UNSPECIFIED;
  ASSERT_TRUE(SetJobW(printer_, job_, 2, reinterpret_cast<LPBYTE>(&record), 0));

  auto after = Query<JOB_INFO_2W>([&](LPBYTE p, DWORD c, LPDWORD n) { return GetJobW(printer_, job_, 2, p, c, n); });
  const auto& j = *reinterpret_cast<const JOB_INFO_2W*>(after.data());
  EXPECT_EQ(Text(j.pUserName), longer);
  EXPECT_EQ(Text(j.pDocument), u"Report.docx");
  EXPECT_EQ(Text(j.pMachineName), u"\\\\QVHOST");
  EXPECT_EQ(j.Position, 1u);

  ASSERT_TRUE(SetJobW(printer_, job_, 0, nullptr, JOB_CONTROL_PAUSE));
  after = Query<JOB_INFO_2W>([&](LPBYTE p, DWORD c, LPDWORD n) { return GetJobW(printer_, job_, 2, p, c, n); });
  EXPECT_EQ(reinterpret_cast<const JOB_INFO_2W*>(after.data())->Status & JOB_STATUS_PAUSED, JOB_STATUS_PAUSED);
  EXPECT_FALSE(SetJobW(printer_, job_, 2, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------------------------
// Forms, ports, data types.

TEST_F(SpoolerTest, ListsCarryTheirStoredFields) {
  auto forms = Query<FORM_INFO_1W>([&](LPBYTE p, DWORD c, LPDWORD n) {
    DWORD r = 0;
    return EnumFormsW(printer_, 1, p, c, n, &r);
  });
  const auto* f = reinterpret_cast<const FORM_INFO_1W*>(forms.data());
  EXPECT_EQ(Text(f[1].pName), u"Letter");
  EXPECT_EQ(f[1].Flags, FORM_BUILTIN);
  EXPECT_EQ(f[1].Size.cx, 215900);
  EXPECT_EQ(f[1].ImageableArea.bottom, 279400);

  auto ports = Query<PORT_INFO_1W>([&](LPBYTE p, DWORD c, LPDWORD n) {
    DWORD r = 0;
    return EnumPortsW(nullptr, 1, p, c, n, &r);
  });
  EXPECT_EQ(Text(reinterpret_cast<const PORT_INFO_1W*>(ports.data())[0].pName), u"IP_10.0.0.5");

  auto types = Query<DATATYPES_INFO_1W>([&](LPBYTE p, DWORD c, LPDWORD n) {
    DWORD r = 0;
    return EnumPrintProcessorDatatypesW(nullptr, u"winprint", 1, p, c, n, &r);
  });
  EXPECT_EQ(Text(reinterpret_cast<const DATATYPES_INFO_1W*>(types.data())[0].pName), u"RAW");

  DWORD needed = 0, returned = 0;
  EXPECT_FALSE(EnumPrintProcessorDatatypesW(nullptr, u"lpprint", 1, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTPROCESSOR);
}

// ---------------------------------------------------------------------------------------------
// Device capabilities.

TEST_F(SpoolerTest, DeviceCapabilitiesAnswerTheCountThenTheList) {
  EXPECT_EQ(DeviceCapabilitiesW(u"QV C4550", u"LPT1:", DC_PAPERS, nullptr, nullptr), 3);
  WORD papers[3] = {};
  EXPECT_EQ(DeviceCapabilitiesW(u"qv c4550", u"LPT1:", DC_PAPERS, reinterpret_cast<LPWSTR>(papers), nullptr), 3);
  EXPECT_EQ(papers[0], 9);
  EXPECT_EQ(papers[1], 1);
  EXPECT_EQ(papers[2], 5);

  std::vector<WCHAR> names(3 * CCHPAPERNAME, u'#');
  EXPECT_EQ(DeviceCapabilitiesW(u"QV C4550", u"LPT1:", DC_PAPERNAMES, names.data(), nullptr), 3);
  EXPECT_EQ(std::u16string(names.data() + CCHPAPERNAME), u"Letter");
  EXPECT_EQ(names[2 * CCHPAPERNAME - 1], 0) << "each name is zero-filled to its 64 units";

  EXPECT_EQ(DeviceCapabilitiesW(u"QV C4550", u"LPT1:", DC_MEDIATYPES, nullptr, nullptr), 2);
  DWORD media[2] = {};
  EXPECT_EQ(DeviceCapabilitiesW(u"QV C4550", u"LPT1:", DC_MEDIATYPES, reinterpret_cast<LPWSTR>(media), nullptr), 2);
  EXPECT_EQ(media[1], 258u);
  std::vector<WCHAR> mediaNames(2 * CCHPAPERNAME);
  EXPECT_EQ(DeviceCapabilitiesW(u"QV C4550", u"LPT1:", DC_MEDIATYPENAMES, mediaNames.data(), nullptr), 2);
  EXPECT_EQ(std::u16string(mediaNames.data() + CCHPAPERNAME), u"Thick");

  EXPECT_EQ(DeviceCapabilitiesW(u"QV C4550", u"LPT1:", DC_EXTRA, nullptr, nullptr), 8);
  EXPECT_EQ(DeviceCapabilitiesW(u"QV Remote", u"LPT1:", DC_PAPERS, nullptr, nullptr), 0);
  EXPECT_EQ(DeviceCapabilitiesW(u"No Such Printer", u"LPT1:", DC_PAPERS, nullptr, nullptr), -1);
}

TEST_F(SpoolerTest, APaperNameThatFillsItsUnitsHasNoTerminator) {
  const std::u16string full(CCHPAPERNAME + 5, u'x');
  machine_->AddPrinter({.name = u"Long", .port = u"LPT1:", .driver = u"QV C4550 PS", .papers = {{256, full}}});
  std::vector<WCHAR> names(CCHPAPERNAME + 1, u'#');
  EXPECT_EQ(DeviceCapabilitiesW(u"Long", u"LPT1:", DC_PAPERNAMES, names.data(), nullptr), 1);
  EXPECT_EQ(std::u16string(names.data(), CCHPAPERNAME), full.substr(0, CCHPAPERNAME));
  EXPECT_EQ(names[CCHPAPERNAME], u'#') << "nothing is written past the name's 64 units";
}

// ---------------------------------------------------------------------------------------------
// Documents.

TEST_F(SpoolerTest, WritePrinterAppendsToTheJobsSpoolFile) {
  DOC_INFO_1W doc{.pDocName = const_cast<LPWSTR>(u"Invoice"), .pDatatype = const_cast<LPWSTR>(u"RAW")};
  DWORD job = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(job, 0u);
  EXPECT_EQ(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_STATE);
  ASSERT_TRUE(StartPagePrinter(printer_));
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(printer_, "\x1b%-12345X@PJL\r\n", 15, &written));
  EXPECT_EQ(written, 15u);
  ASSERT_TRUE(WritePrinter(printer_, "%!PS\n", 5, &written));
  ASSERT_TRUE(WritePrinter(printer_, "", 0, &written));
  EXPECT_TRUE(EndPagePrinter(printer_));
  ASSERT_TRUE(EndDocPrinter(printer_));
  EXPECT_BYTES("\x1b%-12345X@PJL\r\n%!PS\n", machine_->JobSpoolData(job));

  auto b = Query<JOB_INFO_2W>([&](LPBYTE p, DWORD c, LPDWORD n) { return GetJobW(printer_, job, 2, p, c, n); });
  const auto& j = *reinterpret_cast<const JOB_INFO_2W*>(b.data());
  EXPECT_EQ(Text(j.pDocument), u"Invoice");
  EXPECT_EQ(Text(j.pUserName), u"alice");
  EXPECT_EQ(j.Size, 20u);
  EXPECT_EQ(j.TotalPages, 1u);
  EXPECT_EQ(j.Status & JOB_STATUS_SPOOLING, 0u);

  EXPECT_FALSE(WritePrinter(printer_, "x", 1, &written));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
  EXPECT_EQ(written, 0u);
}

TEST_F(SpoolerTest, AbortPrinterRemovesTheJob) {
  DOC_INFO_1W doc{.pDocName = const_cast<LPWSTR>(u"Draft")};
  DWORD job = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(job, 0u);
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(printer_, "abc", 3, &written));
  ASSERT_TRUE(AbortPrinter(printer_));
  DWORD needed = 0;
  EXPECT_FALSE(GetJobW(printer_, job, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(EndDocPrinter(printer_));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
}

}  // namespace
