#include "spooler_fixture.h"

namespace {

using namespace qv::testing::spooler;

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
  // Names longer than the registry allows (a key name 255 characters, a value name 16,383).
  const std::u16string longKey = u"PrinterDriverData\\" + std::u16string(256, u'k');
  const std::u16string longName(16384, u'v');
  EXPECT_EQ(SetPrinterDataExW(printer_, longKey.c_str(), u"Version", kDword, number.data(), 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetPrinterDataW(printer_, longName.c_str(), kDword, number.data(), 4), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(machine_->PrinterData(u"QV C4550", u"", longName));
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

// Printer data and printer records read here (and possibly kept in the read cache) give way at
// the next read to what another process wrote or deleted.
TEST_F(SpoolerTest, PrinterDataAndRecordsWrittenByAnotherProcessAreSeenAtTheNextRead) {
  machine_->SetPrinterData(u"QV C4550", u"", u"QVCount", kDword, EncodeDword(1));
  machine_->SetPrinterData(u"QV C4550", u"", u"QVDoomed", kDword, EncodeDword(1));
  machine_->SetPrinterData(u"QV C4550", u"PrinterDriverData\\BidiCache", u"Status", kSz, EncodeString(u"Ready"));
  auto read = [&](const WCHAR* key, const WCHAR* name, DWORD* value) {
    DWORD needed = 0;
    return GetPrinterDataExW(printer_, key, name, nullptr, reinterpret_cast<LPBYTE>(value), sizeof *value, &needed);
  };
  auto comment = [&] {
    auto block = Query<PRINTER_INFO_2W>(
        [&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterW(printer_, 2, b, n, needed); });
    return Text(reinterpret_cast<const PRINTER_INFO_2W*>(block.data())->pComment);
  };
  DWORD value = 0;
  for (int i = 0; i < 2; ++i) {  // twice, so that the second read may come from the cache
    ASSERT_EQ(read(u"PrinterDriverData", u"QVCount", &value), ERROR_SUCCESS);
    ASSERT_EQ(read(u"PrinterDriverData", u"QVDoomed", &value), ERROR_SUCCESS);
    ASSERT_EQ(read(u"PrinterDriverData\\BidiCache", u"Status", &value), ERROR_MORE_DATA);
    ASSERT_EQ(read(u"PrinterDriverData", u"QVLater", &value), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(comment(), u"Second floor");
  }

  ASSERT_TRUE(qv::testing::InAnotherProcess(machine_.Root(), [] {
    auto m = qv::machine::CurrentMachine();
    m->SetPrinterData(u"QV C4550", u"", u"QVCount", kDword, EncodeDword(2));
    m->SetPrinterData(u"QV C4550", u"", u"QVLater", kDword, EncodeDword(3));
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
    bool ok = OpenPrinterW(u"QV C4550", &h, &admin) && DeletePrinterDataW(h, u"QVDoomed") == ERROR_SUCCESS;
    ClosePrinter(h);
    m->DeleteRegistryKey(qv::machine::Hive::LocalMachine,
                         qv::machine::PrinterKeyPath(u"QV C4550") + u"\\PrinterDriverData\\BidiCache");
    qv::machine::Printer moved{.name = u"QV C4550", .port = u"IP_10.0.0.5", .driver = u"QV C4550 PS",
                               .comment = u"Third floor"};
    m->AddPrinter(moved);
    return ok;
  }));
  ASSERT_EQ(read(u"PrinterDriverData", u"QVCount", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 2u);
  ASSERT_EQ(read(u"PrinterDriverData", u"QVLater", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 3u);
  EXPECT_EQ(read(u"PrinterDriverData", u"QVDoomed", &value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(read(u"PrinterDriverData\\BidiCache", u"Status", &value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(comment(), u"Third floor");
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
