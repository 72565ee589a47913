// The document hooks through the module's hook table on the sample printer: the capture of a
// raw job with collated copies and its resend, the secure-print capture and what happens when
// either cannot be made or delivered, the job state a device or the module leaves behind,
// Word's first document, the escape-support answers, the private escapes' records and the
// usage report.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hooks/document_hooks.h"
#include "platform/ddk/hooked_calls.h"
#include "platform/gdi/escapes.h"
#include "platform/kernel/debug.h"
#include "platform/spooler/spooler.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "platform/com/com.h"
#include "platform/kernel/environment.h"
#include "platform/kernel/module.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "preview/usage_report.h"
#include "unit/frame/frame_fixture.h"
#include "unit/preview/preview_fixture.h"

namespace qv::testing {
namespace {

class DocumentHooks : public FrameTest {
 protected:
  void SetUp() override {
    Enable();
    pdev_ = Record();
    ASSERT_NE(pdev_, nullptr);
    dm_ = pdev_->pDM;
    surface_.dhpdev = &device_.devobj;
  }

  BOOL StartDoc(const char16_t* name, DWORD job) {
    std::u16string copy(name);
    return FromPFN<PFN_DrvStartDoc>(core_.hooks.pdrvfn[3].pfn)(&surface_, copy.data(), job);
  }
  BOOL EndDoc() { return FromPFN<PFN_DrvEndDoc>(core_.hooks.pdrvfn[4].pfn)(&surface_, 0); }
  BOOL StartPage() { return FromPFN<PFN_DrvStartPage>(core_.hooks.pdrvfn[1].pfn)(&surface_); }
  ULONG Escape(ULONG escape, ULONG inSize, void* in, ULONG outSize, void* out) {
    return FromPFN<PFN_DrvEscape>(core_.hooks.pdrvfn[2].pfn)(&surface_, escape, inSize, in, outSize, out);
  }
  ULONG Query(ULONG escape) { return Escape(QUERYESCSUPPORT, sizeof escape, &escape, 0, nullptr); }

  DWORD OpenJob() {
    DOC_INFO_1W doc{};
    WCHAR name[] = u"Report";
    doc.pDocName = name;
    return StartDocPrinterW(device_.devobj.hPrinter, 1, reinterpret_cast<LPBYTE>(&doc));
  }
  std::string Spooled(DWORD job) {
    const std::vector<BYTE> bytes = (*machine_).JobSpoolData(job);
    return {bytes.begin(), bytes.end()};
  }
  HRESULT Write(const std::string& bytes, DWORD* written = nullptr) {
    DWORD ignored = 0;
    return core_.plugin->WritePrinter(&device_.devobj, const_cast<char*>(bytes.data()),
                                      static_cast<DWORD>(bytes.size()), written != nullptr ? written : &ignored);
  }
  // A raw job with collated copies on a printer without a mopier: the job the plug-in captures
  // and sends again for every copy after the first.
  void CollatedRawCopies(short copies) {
    pdev_->iSpoolDatatype = 2;
    pdev_->bDeviceIsMopier = 0;
    pdev_->bPrintPreview = 0;
    device_.publicDM.dmCopies = copies;
    device_.publicDM.dmCollate = 1;
  }
  void SecurePrinting() {
    pdev_->bSecurePrintAvailable = 1;
    dm_->securePrint = 1;
  }
  // The process's temporary folder (TEMP), made in the machine when `make` is set.
  void UseTemporaryFolder(std::u16string_view folder, bool make) {
    if (make) std::filesystem::create_directories(*machine_->HostPath(folder));
    SetEnvironmentVariableW(u"TEMP", std::u16string(folder).c_str());
  }
  std::u16string CaptureFile() const { return qv::text::FromUtf8(pdev_->szCaptureFile); }
  // What the plug-in writes at the end of the document setup.
  std::string EndSetup() {
    core_.services.spooled.clear();
    DWORD result = 0;
    core_.plugin->Command(&device_.devobj, PSINJECT_ENDSETUP, nullptr, 0, &result);
    return core_.services.spooled;
  }

  SURFOBJ surface_{};
  OEMPDev* pdev_ = nullptr;
  OEMDevMode* dm_ = nullptr;
};

TEST_F(DocumentHooks, ARawJobWithCollatedCopiesIsCapturedAndSentAgainOncePerExtraCopy) {
  const DWORD job = OpenJob();
  ASSERT_NE(job, 0u);
  pdev_->iSpoolDatatype = 2;
  pdev_->bDeviceIsMopier = 0;
  pdev_->bPrintPreview = 0;
  device_.publicDM.dmCopies = 3;
  device_.publicDM.dmCollate = 1;
  ASSERT_TRUE(StartDoc(u"Report", job));
  ASSERT_TRUE(pdev_->bCaptureToFile);
  const std::string capture = pdev_->szCaptureFile;
  EXPECT_NE(capture.find("QV_"), std::string::npos);
  Write("%!PS\nshowpage\n");
  EndDoc();
  EXPECT_EQ(Spooled(job), "%!PS\nshowpage\n%!PS\nshowpage\n%!PS\nshowpage\n");
  EXPECT_FALSE(pdev_->bCaptureToFile);
  EXPECT_EQ(pdev_->szCaptureFile[0], 0);

  // One copy: nothing is captured.
  device_.publicDM.dmCopies = 1;
  ASSERT_TRUE(StartDoc(u"Report", job));
  EXPECT_FALSE(pdev_->bCaptureToFile);
}

TEST_F(DocumentHooks, ASecurePrintCaptureIsRemovedAlsoWhenTheHandOverFails) {
  const DWORD job = OpenJob();
  ASSERT_NE(job, 0u);
  pdev_->bSecurePrintAvailable = 1;
  dm_->securePrint = 1;
  ASSERT_TRUE(StartDoc(u"Secret", job));
  ASSERT_TRUE(pdev_->bCaptureToFile);
  const std::u16string capture = qv::text::FromUtf8(pdev_->szCaptureFile);
  Write("%!PS\n(PIN 4711) show showpage\n");
  EXPECT_EQ(machine_->ReadFile(capture).value_or(std::vector<BYTE>{}).size(), 30u);
  EXPECT_EQ(Spooled(job), "");  // a secure job goes into the capture only
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(EndDoc());        // the machine has no encryption library
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(machine_->ReadFile(capture).has_value());
  EXPECT_FALSE(pdev_->bCaptureToFile);
}

TEST_F(DocumentHooks, ASecurePrintJobThatCannotBeCapturedDoesNotStartAndSendsNothing) {
  UseTemporaryFolder(u"C:\\Gone\\Temp", false);
  const DWORD job = OpenJob();
  ASSERT_NE(job, 0u);
  SecurePrinting();
  RecordedCoreCalls().clear();
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(StartDoc(u"Secret", job));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_TRUE(RecordedCoreCalls().empty());  // the core driver never starts the document
  EXPECT_EQ(pdev_->pSecurePrint, nullptr);
  EXPECT_FALSE(pdev_->bCaptureToFile);

  // Should the core driver write anyway, nothing goes out in the clear.
  DWORD written = 99;
  EXPECT_TRUE(FAILED(Write("%!PS\n(PIN 4711) show showpage\n", &written)));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Spooled(job), "");
  EXPECT_FALSE(EndDoc());
}

TEST_F(DocumentHooks, CollatedCopiesAreCapturedInAFolderTheAnsiCodePageCannotSpell) {
  machine_->SetAnsiCodePage(1252);
  struct Case {
    std::u16string_view folder;
    bool exists;
    bool captured;
  };
  constexpr Case kCases[] = {
      {u"C:\\Users\\\u0141ukasz\\AppData\\Local\\Temp", true, true},  // Ł is not in 1252
      {u"C:\\Users\\\u0141ukasz\\Gone", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(qv::text::ToUtf8(c.folder));
    UseTemporaryFolder(c.folder, c.exists);
    const DWORD job = OpenJob();
    ASSERT_NE(job, 0u);
    CollatedRawCopies(3);
    ASSERT_TRUE(StartDoc(u"Report", job));
    EXPECT_EQ(pdev_->bCaptureToFile, c.captured ? TRUE : FALSE);
    if (c.captured) {
      EXPECT_EQ(CaptureFile().rfind(std::u16string(c.folder) + u"\\QV_", 0), 0u) << qv::text::ToUtf8(CaptureFile());
      EXPECT_NE(EndSetup().find("NumCopies 1"), std::string::npos);
    } else {
      // Without a capture the job is sent once and the page device's copies stand.
      EXPECT_EQ(EndSetup().find("NumCopies"), std::string::npos);
    }
    Write("%!PS\nshowpage\n");
    EXPECT_TRUE(EndDoc());
    EXPECT_EQ(Spooled(job), c.captured ? "%!PS\nshowpage\n%!PS\nshowpage\n%!PS\nshowpage\n" : "%!PS\nshowpage\n");
    EndDocPrinter(device_.devobj.hPrinter);
  }
}

TEST_F(DocumentHooks, ACopyThatCannotBeSentAgainFailsTheEndOfTheDocument) {
  const DWORD job = OpenJob();
  ASSERT_NE(job, 0u);
  CollatedRawCopies(3);
  ASSERT_TRUE(StartDoc(u"Report", job));
  ASSERT_TRUE(pdev_->bCaptureToFile);
  Write("%!PS\nshowpage\n");
  ASSERT_TRUE(machine_->RemoveFile(CaptureFile()));
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(EndDoc());
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Spooled(job), "%!PS\nshowpage\n");
  EXPECT_FALSE(pdev_->bCaptureToFile);
}

// The device goes without DrvEndDoc, as when the job is cancelled: the capture (the whole job,
// the PIN among it) is removed, the secure-print library is let go and the preview application
// learns that the job has ended.
TEST_F(DocumentHooks, ADeviceDisabledBeforeTheEndOfTheDocumentLeavesNothingBehind) {
  qv::preview::testing::InstallFixture(*machine_, QV_SECURE_PRINT_LIBRARY,
                                       u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVSPW130.DLL");
  constexpr std::u16string_view kPreviewKey = u"SOFTWARE\\Quenvalle\\QV Folio Works";
  qv::preview::testing::InstallFixture(*machine_, QV_PREVIEW_APP_FIXTURE, u"C:\\Preview\\QVPreview.exe", true);
  machine_->SetRegistryString(qv::machine::Hive::LocalMachine, kPreviewKey, u"InstallDir", u"C:\\Preview");
  machine_->SetRegistryString(qv::machine::Hive::LocalMachine, kPreviewKey, u"ExeName", u"QVPreview.exe");
  const DWORD job = OpenJob();
  ASSERT_NE(job, 0u);
  SecurePrinting();
  pdev_->bPrintPreview = 1;
  ASSERT_TRUE(StartDoc(u"Secret", job));
  const std::u16string capture = CaptureFile();
  Write("%!PS\n(PIN 4711) show showpage\n");
  ASSERT_TRUE(machine_->ReadFile(capture).has_value());
  EXPECT_NE(GetModuleHandleW(u"QVSPW130.DLL"), nullptr);
  const std::filesystem::path seen = machine_.Root() / "drive_c" / "Preview";
  ASSERT_TRUE(qv::preview::testing::AwaitFile(seen / "args.bin"));

  EXPECT_EQ(core_.DisableDevice(device_), S_OK);
  EXPECT_FALSE(machine_->ReadFile(capture).has_value());
  EXPECT_EQ(GetModuleHandleW(u"QVSPW130.DLL"), nullptr);
  EXPECT_EQ(qv::preview::testing::AwaitFile(seen / "eof.txt"), "0");
}

// The same when the core driver lets the module go without ever disabling the device.
TEST(DocumentHooksUnload, TheModuleGoesWithTheCaptureOfADeviceNeverDisabled) {
  TempMachine machine;
  const std::u16string printer = InstallSamplePrinter(*machine);
  FakeDevice device;
  ASSERT_TRUE(device.OpenPrinter(printer));
  std::u16string capture;
  {
    PluginModule module(QV_PLUGIN_MODULE);
    TestCoreDriver core(module);
    // The device is used on a thread that ends before the module goes: the system keeps a
    // module loaded while a thread lives that holds thread-local state of it.
    std::thread([&] {
      ASSERT_EQ(core.EnableDevice(device), S_OK);
      OEMPDev* pdev = TestCoreDriver::Record(device);
      pdev->bSecurePrintAvailable = 1;
      pdev->pDM->securePrint = 1;
      SURFOBJ surface{};
      surface.dhpdev = &device.devobj;
      WCHAR name[] = u"Secret";
      ASSERT_TRUE(FromPFN<PFN_DrvStartDoc>(core.hooks.pdrvfn[3].pfn)(&surface, name, 0));
      capture = qv::text::FromUtf8(pdev->szCaptureFile);
    }).join();
    ASSERT_TRUE(machine->ReadFile(capture).has_value());
  }
  EXPECT_FALSE(machine->ReadFile(capture).has_value());
  device.devobj.pdevOEM = nullptr;  // freed with the module
}

TEST_F(DocumentHooks, TheSupportQueriesFollowThePassthroughRules) {
  RecordedCoreCalls().clear();
  pdev_->bPassthrough = FALSE;
  dm_->booklet = 0;
  EXPECT_EQ(Query(POSTSCRIPT_PASSTHROUGH), 0u);
  EXPECT_TRUE(RecordedCoreCalls().empty());
  EXPECT_EQ(Query(POSTSCRIPT_IGNORE), kCoreAnswer);
  pdev_->bPassthrough = TRUE;
  EXPECT_EQ(Query(POSTSCRIPT_IGNORE), 0u);
  EXPECT_EQ(Query(POSTSCRIPT_PASSTHROUGH), kCoreAnswer);
  dm_->booklet = 1;
  EXPECT_EQ(Query(POSTSCRIPT_PASSTHROUGH), 0u);
  EXPECT_EQ(Query(4119), kCoreAnswer);  // not a PostScript escape: the core driver's
  EXPECT_EQ(Escape(QUERYESCSUPPORT, 0, nullptr, 0, nullptr), 1u);
}

TEST_F(DocumentHooks, PrivateEscapesTakeOnlyRecordsOfTheirSize) {
  std::vector<BYTE> page(500, 0);
  const DWORD number = 3, count = 7;
  const SHORT kind = 2;
  std::memcpy(page.data() + 52, &number, 4);
  std::memcpy(page.data() + 20, &count, 4);
  std::memcpy(page.data() + 72, &kind, 2);
  EXPECT_EQ(Escape(3883, 499, page.data(), 0, nullptr), 1u);
  EXPECT_EQ(pdev_->dwPageNumber, 0u);
  EXPECT_EQ(Escape(3883, 500, page.data(), 0, nullptr), 1u);
  EXPECT_EQ(pdev_->dwPageNumber, 3u);
  EXPECT_EQ(pdev_->dwDocPageCount, 7u);
  EXPECT_EQ(pdev_->sPageKind, 2);

  // The imageable area needs 24 bytes of output; a shorter one is not touched.
  pdev_->lImageableWidth = 4800;
  std::vector<BYTE> area(24, 0xEE);
  EXPECT_EQ(Escape(3881, 0, nullptr, 23, area.data()), 1u);
  EXPECT_EQ(area[0], 0xEE);
  EXPECT_EQ(Escape(3881, 0, nullptr, 24, area.data()), 1u);
  LONG width = 0;
  std::memcpy(&width, area.data(), 4);
  EXPECT_EQ(width, 4800);

  // The manual-duplex record needs 60 input bytes.
  std::vector<BYTE> duplex(64, 0);
  const DWORD on = 1;
  std::memcpy(duplex.data() + 28, &on, 4);
  dm_->manualDuplex = 0;
  EXPECT_EQ(Escape(3882, 59, duplex.data(), 0, nullptr), 1u);
  EXPECT_EQ(dm_->manualDuplex, 0u);
  EXPECT_EQ(Escape(3882, 60, duplex.data(), 0, nullptr), 1u);
  EXPECT_EQ(dm_->manualDuplex, 1u);

  // Text capture on and off; off also ends the watermark for the working device mode.
  dm_->wmEnabled = 1;
  EXPECT_EQ(Escape(3884, 0, nullptr, 0, nullptr), 1u);
  EXPECT_EQ(pdev_->bInTextCapture, 1u);
  EXPECT_EQ(Escape(3885, 0, nullptr, 0, nullptr), 1u);
  EXPECT_EQ(pdev_->bInTextCapture, 0u);
  EXPECT_EQ(dm_->wmEnabled, 0u);

  // The job settings record needs its whole size; then it carries the job's settings from its
  // first field to its last, and bytes that no field names keep the caller's.
  dm_->pdlType = 3;
  dm_->scalePercent = 80;
  dm_->pageRules[29].ruleValue2 = 0x3880;
  std::vector<BYTE> settings(11636, 0xEE);
  EXPECT_EQ(Escape(3880, 0, nullptr, 11635, settings.data()), 1u);
  EXPECT_EQ(settings, std::vector<BYTE>(11636, 0xEE));
  EXPECT_EQ(Escape(3880, 0, nullptr, 11636, settings.data()), 1u);
  auto u32 = [&](size_t offset) {
    DWORD v = 0;
    std::memcpy(&v, settings.data() + offset, 4);
    return v;
  };
  EXPECT_EQ(u32(0), 3u);      // pdlType
  EXPECT_EQ(u32(32), 100u);   // a PostScript device reports full scale...
  EXPECT_EQ(u32(8004), 80u);  // ...and the scale itself here
  EXPECT_EQ(u32(8032 + 29 * 120 + 116), 0x3880u);  // the last page rule's last number
  EXPECT_EQ(u32(11632), 0xEEEEEEEEu);
}

TEST_F(DocumentHooks, CombinedMediaNeedsDifferentSourcesAndMedia) {
  dm_->appFlags = 0x40000;
  dm_->pagesPerSheet = 1;
  dm_->wmEnabled = 0;
  dm_->booklet = 0;
  dm_->printOnPaper = 0;
  dm_->manualDuplex = 0;
  dm_->mixedPaper = 0;
  for (auto& rule : dm_->pageRules) rule.ruleInUse = 0;
  pdev_->bEmulateZentrixMargins = pdev_->bSymmetricMargins = pdev_->bPosterPrinting = 0;
  pdev_->bAlternateLetterHead = 0;
  dm_->paperASource = dm_->paperDSource = 7;
  dm_->paperAMedia = 1;
  dm_->paperDMedia = 2;
  dm_->combinedMediaEmf = 0;
  EXPECT_FALSE(qv::hooks::JobNeedsEmfSpooling(&device_.devobj, dm_));
  dm_->paperDSource = 8;
  EXPECT_TRUE(qv::hooks::JobNeedsEmfSpooling(&device_.devobj, dm_));
  EXPECT_NE(qv::kernel::DiagnosticText().find("TJP: Enabling EMF for combined media"), std::string::npos);
}

TEST_F(DocumentHooks, TheEndOfTheDocumentReportsTheProgramAndSheetsTimesCopiesAndForgetsTheStorageNotice) {
  qv::preview::testing::InstallFixture(*machine_, QV_USAGE_RECORDER_FIXTURE, u"C:\\Program Files\\QV\\recorder.dll");
  ASSERT_EQ(qv::com::RegisterInprocServer(CLSID_QVUsageReport, u"C:\\Program Files\\QV\\recorder.dll"), S_OK);
  machine_->SetAnsiCodePage(1252);
  std::strncpy(dm_->appFileName, "Z\xC3\xBCrich.exe", sizeof dm_->appFileName);  // UTF-8, as the record keeps it
  dm_->pagesPerSheet = 2;  // two pages per sheet
  dm_->booklet = 0;
  dm_->copies = 3;
  pdev_->dwShowPageCount = 5;
  pdev_->bJobStorageNotified = 1;
  EndDoc();
  EXPECT_EQ(pdev_->bJobStorageNotified, 0);
  qv::com::RevokeClassFactory(CLSID_QVUsageReport);
  const std::string calls = qv::text::ToUtf8(qv::kernel::EnvironmentVariable(u"QV_USAGE_CALLS").value_or(u""));
  EXPECT_NE(calls.find("SetCountEntry 1 9\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("SetApplicationEntry 2 Z\xC3\xBCrich.exe\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("Send\n"), std::string::npos) << calls;
}

TEST_F(DocumentHooks, WordsFirstDocumentStartsNoPreview) {
  std::strncpy(dm_->appFileName, "WINWORD.EXE", sizeof dm_->appFileName);
  pdev_->iWordState = 1;
  pdev_->bPrintPreview = 1;  // preview on: only Word's first document goes without it
  StartDoc(u"Letter", 0);
  EXPECT_EQ(pdev_->iWordState, 2u);
  EXPECT_EQ(pdev_->pPreview, nullptr);
  EXPECT_EQ(std::u16string(pdev_->wszDocName), u"Letter");
  EndDoc();

  // Word's second document has its preview (the session exists, though this machine has no
  // preview application to start).
  StartDoc(u"Letter", 0);
  EXPECT_NE(pdev_->pPreview, nullptr);
  EndDoc();
  EXPECT_EQ(pdev_->pPreview, nullptr);
}

}  // namespace
}  // namespace qv::testing
