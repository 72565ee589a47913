#include "spooler_fixture.h"

#include <functional>

namespace {

using namespace qv::testing::spooler;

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

}  // namespace
