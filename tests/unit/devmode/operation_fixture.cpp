#include "operation_fixture.h"

#include <zlib.h>

#include <cstring>

#include "config/app_flags.h"
#include "device/environment.h"
#include "devmode/defaults.h"
#include "devmode/devmode_zlib.h"
#include "platform/kernel/process.h"
#include "platform/spooler/spooler.h"
#include "record_access.h"

namespace qv::testing {

DEVMODEW PortraitA4Colour() {
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = DMPAPER_A4;
  dm.dmPaperLength = 2970;
  dm.dmPaperWidth = 2100;
  dm.dmCopies = 1;
  dm.dmColor = DMCOLOR_COLOR;
  dm.dmDuplex = DMDUP_SIMPLEX;
  dm.dmDefaultSource = DMBIN_AUTO;
  dm.dmMediaType = DMMEDIA_STANDARD;
  dm.dmPrintQuality = 600;
  dm.dmYResolution = 600;
  dm.dmTTOption = DMTT_DOWNLOAD;
  return dm;
}

OEMDevMode DefaultRecord(const DEVMODEW& pub) {
  OEMDevMode r{};
  OEMDMPARAM param{.cbSize = sizeof(OEMDMPARAM), .pPublicDMIn = const_cast<DEVMODEW*>(&pub)};
  EXPECT_TRUE(Defaults(&param, &r));
  return r;
}

std::vector<BYTE> StoredForm(const void* record, std::size_t length, DWORD version) {
  std::vector<BYTE> out(kOEMDevModeStoredSize, 0);
  uLongf size = kStoredStreamLimit;
  EXPECT_EQ(compress2(out.data() + 12, &size, static_cast<const Bytef*>(record), length, 6), Z_OK);
  WriteAt<DWORD>(out.data(), 0, kOEMDevModeStoredSize);
  WriteAt<DWORD>(out.data(), 4, kOEMDevModeStoredSignature);
  WriteAt<DWORD>(out.data(), 8, version);
  return out;
}

OEMDevMode ExpandedRecord(const std::vector<BYTE>& stored) {
  std::vector<BYTE> copy = stored;
  DevModeZLIB zlib;
  DWORD size = 0;
  const BYTE* expanded = zlib.Expand(copy.data(), nullptr, &size);
  OEMDevMode r{};
  EXPECT_TRUE(expanded && size == kOEMDevModeSize) << "the stored form does not expand to a current record";
  if (expanded && size == kOEMDevModeSize) std::memcpy(&r, expanded, sizeof r);
  return r;
}

void AsProcess(std::u16string_view windowsPath) {
  qv::kernel::SetProcessImagePath(windowsPath);
  qv::config::InstallAppFlagsFactory();
  qv::device::Environment::Instance().Reset();
}

void OperationTest::SetUp() {
  machine_->SetCurrentUser({u"alice", u"CORP", u"S-1-5-21-1-2-3-1105", 1});
  machine_->SetCountry(49);
  qv::machine::Printer printer;
  printer.name = kPrinter;
  printer.port = u"IP_10.0.0.7";
  printer.driver = u"QV Universal PS";
  machine_->AddPrinter(printer);
  ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, nullptr));
  AsProcess(u"C:\\Program Files\\Office\\WINWORD.EXE");
}

void OperationTest::TearDown() {
  if (printer_) ClosePrinter(printer_);
  qv::kernel::ResetProcessState();
  qv::device::Environment::Instance().Reset();
}

OEMDMPARAM OperationTest::Param() {
  static int module;
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.hPrinter = printer_;
  param.hModule = reinterpret_cast<HANDLE>(&module);
  param.pPublicDMIn = &pubIn_;
  param.pPublicDMOut = &pubOut_;
  param.pOEMDMIn = in_.empty() ? nullptr : in_.data();
  param.pOEMDMOut = out_.data();
  param.cbBufSize = static_cast<DWORD>(out_.size());
  return param;
}

}  // namespace qv::testing
