// The per-device calls through the module: EnablePDEV, DisablePDEV, ResetPDEV, WritePrinter and
// GetPDEVAdjustment.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "devmode/devmode_zlib.h"
#include "frame_fixture.h"
#include "platform/ddk/spooler_records.h"
#include "platform/machine/current.h"
#include "platform/spooler/spooler.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::testing {
namespace {

using DeviceTest = FrameTest;

std::vector<BYTE> StoredBytes(const FakeDevice& device) {
  return {device.privateDM, device.privateDM + kOEMDevModeStoredSize};
}

TEST_F(DeviceTest, EnablePDEVAttachesAFreshRecordAndStoresTheDevModeBack) {
  Enable();
  OEMPDev* pdev = Record();
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(pdev->pOEMHelp, &core_.services);
  EXPECT_EQ(pdev->pDM, &pdev->dmCopy);
  EXPECT_EQ(pdev->bManualDuplexFirstPass, 1);
  EXPECT_EQ(pdev->iWordState, 1u);
  EXPECT_EQ(pdev->dwPageCount, 0u);
  EXPECT_EQ(pdev->dwShowPageCount, 0u);
  EXPECT_EQ(pdev->dwJobId, 0u);
  // The core driver's implementations, in hook-table order.
  for (int call = 0; call < kCoreDDICount; ++call) {
    const DRVENABLEDATA& core = RecordingCoreEnableData();
    const auto* entry = std::find_if(core.pdrvfn, core.pdrvfn + core.c,
                                     [&](const DRVFN& f) { return f.iFunc == kHookedCallIndex[call]; });
    EXPECT_EQ(pdev->pfnCoreDDI[call], entry->pfn) << "call " << call;
  }
  // The core driver's copy is the working record in stored form.
  const auto stored = device_.Private();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(std::memcmp(&*stored, pdev->pDM, sizeof(OEMDevMode)), 0);

  EXPECT_EQ(core_.DisableDevice(device_), S_OK);
  EXPECT_EQ(device_.devobj.pdevOEM, nullptr);
  EXPECT_EQ(core_.DisableDevice(device_), S_OK);  // nothing left to free
}

TEST_F(DeviceTest, EnablePDEVRefusesADamagedStoredDevModeAndLeavesItAlone) {
  struct Case {
    const char* name;
    std::function<void(BYTE*)> damage;
  };
  const Case kCases[] = {
      {"wrong size", [](BYTE* dm) { dm[0] = 0xE7; }},  // 5095
      {"wrong signature", [](BYTE* dm) { std::memcpy(dm + 4, &kOEMDevModeSignature, 4); }},
      {"damaged stream", [](BYTE* dm) { for (int i = 40; i < 60; ++i) dm[i] ^= 0x5A; }},
      {"no stream", [](BYTE* dm) { std::memset(dm + 12, 0, kOEMDevModeStoredSize - 12); }},
      {"shorter record", [](BYTE* dm) {
         // A valid stream, but of 4000 bytes: no current record.
         const std::vector<BYTE> record(4000, 0x11);
         std::memset(dm + kStoredStreamOffset, 0, kStoredStreamLimit);
         uLongf length = kStoredStreamLimit;
         compress2(dm + kStoredStreamOffset, &length, record.data(), record.size(), 6);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeDevice device;
    device.OpenPrinter(printer_);
    c.damage(device.privateDM);
    const std::vector<BYTE> before = StoredBytes(device);
    SetLastError(0);
    EXPECT_EQ(core_.EnableDevice(device), E_FAIL);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(StoredBytes(device), before);
    EXPECT_NE(device.devobj.pdevOEM, nullptr);  // attached; DisablePDEV frees it
    EXPECT_EQ(core_.DisableDevice(device), S_OK);
  }
}

TEST_F(DeviceTest, EnablePDEVNeedsTheCoreDriversServicesAndADevice) {
  IPrintOemPS2* plugin = module_.CreatePlugin();  // never given the services
  ASSERT_NE(plugin, nullptr);
  GDIINFO gdi{};
  DEVINFO devInfo{};
  DRVENABLEDATA coreFunctions = RecordingCoreEnableData();
  PDEVOEM record = nullptr;
  SetLastError(0);
  EXPECT_EQ(plugin->EnablePDEV(&device_.devobj, nullptr, 0, nullptr, sizeof gdi, &gdi, sizeof devInfo, &devInfo,
                               &coreFunctions, &record),
            E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(plugin->DisablePDEV(&device_.devobj), S_OK);
  EXPECT_EQ(plugin->EnablePDEV(nullptr, nullptr, 0, nullptr, sizeof gdi, &gdi, sizeof devInfo, &devInfo,
                               &coreFunctions, &record),
            E_FAIL);
  plugin->Release();

  // A GDIINFO shorter than the record is not written.
  SetLastError(0);
  EXPECT_EQ(core_.plugin->EnablePDEV(&device_.devobj, nullptr, 0, nullptr, sizeof gdi - 4, &gdi, sizeof devInfo,
                                     &devInfo, &coreFunctions, &record),
            E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  // Without a public device mode the loader gives up.
  core_.DisableDevice(device_);
  device_.devobj.pPublicDM = nullptr;
  EXPECT_EQ(core_.EnableDevice(device_), E_FAIL);
}

TEST_F(DeviceTest, ResetPDEVCarriesTheJobStateToTheNewDevice) {
  Enable(device_);
  Enable(other_);
  OEMPDev* from = Record(device_);
  OEMPDev* to = Record(other_);

  // Job state on the old device.
  from->dwPageCount = 4;
  from->dwShowPageCount = 5;
  from->dwJobId = 77;
  from->sPageKind = 2;
  from->dwPageRec28 = 12;
  from->bCaptureToFile = TRUE;
  from->bSecurePrintAvailable = TRUE;
  from->pPreview = reinterpret_cast<PrintPreviewApp*>(0x1234);
  from->iWordState = 2;
  // Texts without terminators: a 300-unit document name cannot be terminated in 256 units.
  std::fill(std::begin(from->wszDocName), std::end(from->wszDocName), u'D');
  std::fill(std::begin(from->wszJobUuid), std::end(from->wszJobUuid), u'U');
  std::fill(std::begin(from->szCaptureFile), std::end(from->szCaptureFile), 'C');
  std::u16string user = u"alice";
  std::copy(user.begin(), user.end(), from->wszJobUserName);
  // What the new device keeps of its own.
  from->lMarginX = 1;
  from->iPJLEncoding = 3;
  from->bPosterPrinting = TRUE;
  from->dwPageRec32 = 9;
  from->dwPageFlags = 3;
  to->lMarginX = 111;
  to->iPJLEncoding = 1;
  to->wszJobName[0] = u'N';
  // The old device's private settings differ from the new one's.
  OEMDevMode settings = *device_.Private();
  settings.copies = 7;
  device_.SetPrivate(settings);

  EXPECT_EQ(core_.plugin->ResetPDEV(&device_.devobj, &other_.devobj), S_OK);

  EXPECT_EQ(to->dwPageCount, 4u);
  EXPECT_EQ(to->dwShowPageCount, 5u);
  EXPECT_EQ(to->dwJobId, 77u);
  EXPECT_EQ(to->sPageKind, 2);
  EXPECT_EQ(to->dwPageRec28, 12u);
  EXPECT_EQ(to->bCaptureToFile, TRUE);
  EXPECT_EQ(to->bSecurePrintAvailable, TRUE);
  EXPECT_EQ(to->pPreview, reinterpret_cast<PrintPreviewApp*>(0x1234));
  EXPECT_EQ(to->iWordState, 2u);
  EXPECT_EQ(std::u16string(to->wszDocName), std::u16string(255, u'D'));
  EXPECT_EQ(std::u16string(to->wszJobUuid), std::u16string(62, u'U'));
  EXPECT_EQ(std::string(to->szCaptureFile), std::string(259, 'C'));
  EXPECT_EQ(std::u16string(to->wszJobUserName), u"alice");
  EXPECT_EQ(to->wszJobName[0], 0);  // carried: the old device's empty name

  EXPECT_EQ(to->lMarginX, 111);
  EXPECT_EQ(to->iPJLEncoding, 1u);
  EXPECT_EQ(to->bPosterPrinting, FALSE);
  EXPECT_EQ(to->dwPageRec32, 0u);
  EXPECT_EQ(to->dwPageFlags, 0u);
  EXPECT_EQ(to->pOEMHelp, &core_.services);
  EXPECT_EQ(to->pDM, &to->dmCopy);
  const OEMDevMode oldSettings = *device_.Private();
  EXPECT_EQ(std::memcmp(&to->dmCopy, &oldSettings, sizeof(OEMDevMode)), 0);
  EXPECT_EQ(to->dmCopy.copies, 7);

  // Either device missing: nothing happens.
  EXPECT_EQ(core_.plugin->ResetPDEV(nullptr, &other_.devobj), S_OK);
  EXPECT_EQ(core_.plugin->ResetPDEV(&device_.devobj, nullptr), S_OK);
  // The job's capture and sessions are the new device's alone: disabling the old one must not
  // release them.
  EXPECT_EQ(from->pPreview, nullptr);
  EXPECT_EQ(from->bCaptureToFile, FALSE);
  EXPECT_EQ(from->szCaptureFile[0], 0);
  to->pPreview = nullptr;
}

TEST_F(DeviceTest, ResetPDEVKeepsTheNewDevModeWhenTheOldOneDoesNotExpand) {
  Enable(device_);
  Enable(other_);
  Record(device_)->dwPageCount = 3;
  const OEMDevMode own = Record(other_)->dmCopy;
  device_.privateDM[50] ^= 0xFF;
  EXPECT_EQ(core_.plugin->ResetPDEV(&device_.devobj, &other_.devobj), S_OK);
  EXPECT_EQ(Record(other_)->dwPageCount, 3u);
  EXPECT_EQ(std::memcmp(&Record(other_)->dmCopy, &own, sizeof own), 0);
}

class WritePrinterTest : public FrameTest {
 protected:
  void SetUp() override {
    Enable();
    DOC_INFO_1W doc{};
    WCHAR name[] = u"Report";
    doc.pDocName = name;
    jobId_ = StartDocPrinterW(device_.devobj.hPrinter, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(jobId_, 0u);
  }
  std::string Spooled() {
    const std::vector<BYTE> bytes = (*machine_).JobSpoolData(jobId_);
    return {bytes.begin(), bytes.end()};
  }
  std::string Captured() {
    std::ifstream in(machine_.Root() / "drive_c" / "capture.prn", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void Capture(const char* file) {
    Record()->bCaptureToFile = TRUE;
    std::strncpy(Record()->szCaptureFile, file, kCaptureFileBytes - 1);
  }
  HRESULT Write(const std::string& bytes, DWORD* written) {
    return core_.plugin->WritePrinter(&device_.devobj, const_cast<char*>(bytes.data()),
                                      static_cast<DWORD>(bytes.size()), written);
  }
  DWORD jobId_ = 0;
};

TEST_F(WritePrinterTest, ProbeAndMissingDeviceState) {
  DWORD written = 99;
  EXPECT_EQ(core_.plugin->WritePrinter(&device_.devobj, nullptr, 0, &written), S_OK);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(core_.plugin->WritePrinter(nullptr, nullptr, 5, &written), S_OK);
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(core_.plugin->WritePrinter(&other_.devobj, const_cast<char*>("abc"), 3, &written), E_FAIL);
  EXPECT_EQ(written, 0u);
  device_.devobj.pPublicDM = nullptr;
  written = 99;
  EXPECT_EQ(Write("abc", &written), E_FAIL);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Spooled(), "");
}

TEST_F(WritePrinterTest, BytesGoToTheSpoolerAndTheCapture) {
  DWORD written = 0;
  EXPECT_EQ(Write("0123456789", &written), S_OK);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(Spooled(), "0123456789");

  Capture("C:\\capture.prn");
  EXPECT_EQ(Write("abcdefghij", &written), S_OK);
  EXPECT_EQ(Write("KL", &written), S_OK);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(Spooled(), "0123456789abcdefghijKL");
  EXPECT_EQ(Captured(), "abcdefghijKL");
}

TEST_F(WritePrinterTest, SecurePrintingGoesIntoTheCaptureOnly) {
  Record()->bSecurePrintAvailable = TRUE;
  Record()->pDM->securePrint = 1;
  Capture("C:\\capture.prn");
  DWORD written = 0;
  EXPECT_EQ(Write("0123456789", &written), S_OK);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(Spooled(), "");
  EXPECT_EQ(Captured(), "0123456789");

  // Selected but not available on the printer: an ordinary job.
  Record()->bSecurePrintAvailable = FALSE;
  EXPECT_EQ(Write("xy", &written), S_OK);
  EXPECT_EQ(Spooled(), "xy");
}

// The capture is every copy after the first, or the whole secure-print job: a capture that
// misses bytes fails the write, so the job ends as failed instead of losing copies.
TEST_F(WritePrinterTest, ACaptureThatCannotBeWrittenFailsTheWrite) {
  for (const char* file : {"D:\\capture.prn", "\\\\server\\share\\capture.prn", "C:\\no such folder\\capture.prn"}) {
    SCOPED_TRACE(file);
    Capture(file);
    DWORD written = 0;
    SetLastError(ERROR_SUCCESS);
    EXPECT_TRUE(FAILED(Write("abc", &written)));
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(written, 3u);  // what the spooler took
  }
  EXPECT_EQ(Spooled(), "abcabcabc");

  // Secure printing with a capture that cannot be written: nothing was taken.
  Record()->bSecurePrintAvailable = TRUE;
  Record()->pDM->securePrint = 1;
  Capture("D:\\capture.prn");
  DWORD written = 99;
  EXPECT_TRUE(FAILED(Write("abc", &written)));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Spooled(), "abcabcabc");
}

// The name is UTF-8, whatever the machine's ANSI code page.
TEST_F(WritePrinterTest, TheCaptureFileIsNamedInUtf8) {
  machine_->SetAnsiCodePage(1252);
  std::filesystem::create_directories(machine_.Root() / "drive_c" / "\xC5\x81\xC3\xB3""d\xC5\xBA");  // Łódź
  Capture("C:\\\xC5\x81\xC3\xB3""d\xC5\xBA\\capture.prn");
  DWORD written = 0;
  EXPECT_EQ(Write("abc", &written), S_OK);
  EXPECT_EQ(machine_->ReadFile(u"C:\\\u0141\u00F3d\u017A\\capture.prn"), (std::vector<BYTE>{'a', 'b', 'c'}));
}

// A spooler that takes fewer bytes than asked fails the write with the count it took, so that a
// cut job is never reported as printed.
TEST_F(WritePrinterTest, AShortSpoolerWriteFails) {
  DWORD written = 0;
  EXPECT_EQ(Write("0123456789", &written), S_OK);
  // The spool file may grow no further: the spooler's next append takes nothing.
  const std::filesystem::path spool = *machine_->HostPath(machine_->JobSpoolFile(jobId_));
  const auto oldXfsz = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit cap = old;
  cap.rlim_cur = std::filesystem::file_size(spool);
  setrlimit(RLIMIT_FSIZE, &cap);
  written = 99;
  SetLastError(ERROR_SUCCESS);
  const HRESULT hr = Write("abcdefghij", &written);
  const DWORD error = GetLastError();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldXfsz);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(error));
  EXPECT_NE(error, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(written, 0u);
}

class PDEVAdjustmentTest : public FrameTest {
 protected:
  HRESULT Adjust(DWORD type, BOOL* value, DWORD size, BOOL* done) {
    return core_.plugin->GetPDEVAdjustment(&device_.devobj, type, value, size, done);
  }
  void SetGrayscale(DWORD grayscale) {
    OEMDevMode settings = *device_.Private();
    settings.grayscale = grayscale;
    device_.SetPrivate(settings);
  }
};

TEST_F(PDEVAdjustmentTest, OnlyTheTrueColourQuestionIsAnswered) {
  Enable();
  device_.privateDM[50] ^= 0xFF;  // not read for these
  BOOL value = TRUE, done = FALSE;
  EXPECT_EQ(Adjust(PDEV_ADJUST_PAPER_MARGIN_TYPE, &value, sizeof value, &done), S_FALSE);
  EXPECT_EQ(Adjust(PDEV_HOSTFONT_ENABLED_TYPE, &value, sizeof value, &done), S_FALSE);
  EXPECT_EQ(Adjust(PDEV_USE_TRUE_COLOR_TYPE, &value, 3, &done), S_FALSE);
  EXPECT_EQ(Adjust(PDEV_USE_TRUE_COLOR_TYPE, nullptr, 4, &done), S_FALSE);
  EXPECT_EQ(core_.plugin->GetPDEVAdjustment(nullptr, PDEV_USE_TRUE_COLOR_TYPE, &value, 4, &done), S_FALSE);
  EXPECT_EQ(done, FALSE);

  SetLastError(0);
  EXPECT_EQ(Adjust(PDEV_USE_TRUE_COLOR_TYPE, &value, sizeof value, &done), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

TEST_F(PDEVAdjustmentTest, AnswersTrueColourFromTheGrayscaleSetting) {
  Enable();
  struct Case {
    DWORD grayscale;
    BOOL before;
    HRESULT result;
    BOOL after;
    BOOL done;
  };
  constexpr Case kCases[] = {
      {0, TRUE, S_FALSE, TRUE, FALSE},
      {0, FALSE, S_OK, TRUE, TRUE},
      {1, TRUE, S_OK, FALSE, TRUE},
      {1, FALSE, S_FALSE, FALSE, FALSE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "grayscale " << c.grayscale << " buffer " << c.before);
    SetGrayscale(c.grayscale);
    BOOL value = c.before, done = FALSE;
    EXPECT_EQ(Adjust(PDEV_USE_TRUE_COLOR_TYPE, &value, sizeof value, &done), c.result);
    EXPECT_EQ(value, c.after);
    EXPECT_EQ(done, c.done);
    // The record's working copy follows the core driver's.
    EXPECT_EQ(Record()->pDM->grayscale, c.grayscale);
  }
  // Without adjustmentDone only the copy is refreshed.
  SetGrayscale(1);
  BOOL value = TRUE;
  EXPECT_EQ(Adjust(PDEV_USE_TRUE_COLOR_TYPE, &value, sizeof value, nullptr), S_FALSE);
  EXPECT_EQ(value, TRUE);
  EXPECT_EQ(Record()->pDM->grayscale, 1u);
}

TEST_F(PDEVAdjustmentTest, ManagedPolicyForcesGreyInTheStoredDevMode) {
  (*machine_).SetPrinterData(printer_, u"PrinterDriverData", u"HalcDisableColor", 4, qv::machine::EncodeDword(1));
  Enable();
  SetGrayscale(0);
  BOOL value = TRUE, done = FALSE;
  EXPECT_EQ(Adjust(PDEV_USE_TRUE_COLOR_TYPE, &value, sizeof value, &done), S_OK);
  EXPECT_EQ(value, FALSE);
  EXPECT_EQ(done, TRUE);
  EXPECT_EQ(device_.Private()->grayscale, 1u);
}

}  // namespace
}  // namespace qv::testing
