// Calls into the module that run out of memory: the module's memory tracker is told to refuse
// every block of 1 MiB or more, and a call that needs one must fail cleanly, with a failure
// answer and ERROR_NOT_ENOUGH_MEMORY, instead of writing through a null block or throwing into
// the core driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_fixture.h"
#include "platform/ddk/hooked_calls.h"
#include "platform/ddk/spooler_records.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::testing {
namespace {

using qv::machine::Hive;

constexpr DWORD kFailSize = 1 << 20;

void RefuseLargeBlocks(qv::machine::Machine& machine) {
  constexpr std::u16string_view kProfiler = u"SOFTWARE\\Quenvalle\\QVProfiler";
  machine.SetRegistryDword(Hive::LocalMachine, kProfiler, u"TrackMemoryAllocation", 1);
  machine.SetRegistryDword(Hive::LocalMachine, kProfiler, u"TrackMemoryFailSize", kFailSize);
}

class OutOfMemory : public FrameTest {
 protected:
  OutOfMemory() : FrameTest(RefuseLargeBlocks) {}
  void SetUp() override { Enable(); }
};

TEST_F(OutOfMemory, AnInjectionPointWhosePresetDoesNotFitFailsItsCall) {
  machine_->SetPrinterData(printer_, u"QVPresetRoot", u"QVRestrictedUserGuid", REG_SZ,
                           qv::machine::EncodeString(u"{G}"));
  for (const char16_t* preset : {u"Small", u"Large"}) {
    machine_->SetRegistryString(Hive::CurrentUser, u"Software\\Quenvalle\\{G}\\BCM\\" + std::u16string(preset),
                                u"PJLLocation", u"C:\\Presets\\" + std::u16string(preset) + u".pjl");
  }
  machine_->WriteTextFile(u"C:\\Presets\\Small.pjl", "@PJL SET QTY=2\n");
  machine_->WriteTextFile(u"C:\\Presets\\Large.pjl", std::string(2 * kFailSize, '\n'));
  OEMDevMode& dm = *Record()->pDM;

  std::u16string_view(u"Small").copy(dm.presetName, 5);
  DWORD result = 99;
  EXPECT_EQ(core_.plugin->Command(&device_.devobj, PSINJECT_BEGINSTREAM, nullptr, 0, &result), S_OK);
  EXPECT_NE(core_.services.spooled.find("@PJL SET QTY=2\n"), std::string::npos);

  std::u16string_view(u"Large").copy(dm.presetName, 5);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(core_.plugin->Command(&device_.devobj, PSINJECT_BEGINSTREAM, nullptr, 0, &result), E_OUTOFMEMORY);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(result, ERROR_NOT_ENOUGH_MEMORY);
}

TEST_F(OutOfMemory, ADocumentStartThatRunsOutOfMemoryFailsAndStartsNothing) {
  // The job record the start reads holds a document name of 2 MiB.
  std::u16string name(kFailSize, u'x');
  DOC_INFO_1W doc{};
  doc.pDocName = name.data();
  const DWORD job = StartDocPrinterW(device_.devobj.hPrinter, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(job, 0u);
  SURFOBJ surface{};
  surface.dhpdev = &device_.devobj;
  RecordedCoreCalls().clear();
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(FromPFN<PFN_DrvStartDoc>(core_.hooks.pdrvfn[3].pfn)(&surface, name.data(), job));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_TRUE(RecordedCoreCalls().empty());
}

}  // namespace
}  // namespace qv::testing
