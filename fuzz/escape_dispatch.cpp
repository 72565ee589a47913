// Arbitrary escapes through the loaded plug-in module's DrvEscape hook, on an enabled device of
// the sample printer: escape numbers, input records and output sizes as a program could send
// them, several in a row on one device, so a record that one escape stores meets the next.
//
// Input: byte 0 sets the device's state: bit 0 the passthrough flag, bit 1 a booklet, bit 2
// two pages a sheet, bit 3 manual duplex. Then escapes, up to 32, each:
//   u8  pick: below 0xF0 one of kEscapes (pick % its size), else a u32 escape number follows
//   u16 input size, u16 output size (little-endian; missing bytes are zero)
//   the input record: the next input-size bytes, or what remains when fewer (the announced
//   size is then that count, as the engine never announces more than it passes)
// Input and output are exact heap buffers (null when empty), so AddressSanitizer reports any
// read or write past either end.
//
// Checked: an escape that is not the plug-in's reaches the core driver's implementation once,
// with the arguments as sent, and its answer is passed on; the plug-in's records that need a
// larger output (3880, 3881) leave a shorter one untouched; QUERYESCSUPPORT without a whole
// 32-bit number answers 1 without calling the core driver.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/job_settings_record.h"
#include "hooks/document_hooks.h"
#include "platform/ddk/hooked_calls.h"
#include "platform/gdi/escapes.h"
#include "platform/machine/current.h"
#include "platform/machine/machine.h"
#include "support/fake_core_driver.h"
#include "support/test_core_driver.h"

namespace {

using namespace qv::hooks;

constexpr ULONG kEscapes[] = {
    QUERYESCSUPPORT,      kEscapeJobSettings, kEscapeImageableArea, kEscapeManualDuplex, kEscapePageRecord,
    kEscapeCaptureOn,     kEscapeCaptureOff,  kEscapeJobStorage,    PASSTHROUGH,         POSTSCRIPT_PASSTHROUGH,
    POSTSCRIPT_IGNORE,    3879,               3886,                 3899,                3901,
};
constexpr int kMostEscapes = 32;
constexpr BYTE kUntouched = 0xA5;

// One machine with the sample printer and the module loaded from it, for the whole run.
qv::testing::LoadedSampleMachine& Plugin() {
  static qv::testing::LoadedSampleMachine plugin(QV_PLUGIN_MODULE, "qvfuzz-escape");
  return plugin;
}

// Reads little-endian fields; what is missing reads as zero.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint32_t Take(std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes && size > 0; ++i, ++data, --size) value |= std::uint32_t{*data} << (8 * i);
    return value;
  }
};

PFN_DrvEscape EscapeHookOf(const DRVENABLEDATA& hooks) {
  for (ULONG i = 0; i < hooks.c; ++i) {
    if (hooks.pdrvfn[i].iFunc == INDEX_DrvEscape) return FromPFN<PFN_DrvEscape>(hooks.pdrvfn[i].pfn);
  }
  return nullptr;
}

bool IsPluginEscape(ULONG escape) {
  return escape == QUERYESCSUPPORT || (escape >= kEscapeJobSettings && escape <= kEscapeCaptureOff) ||
         escape == kEscapeJobStorage;
}

// The size below which an escape must leave its output as it was (0: none).
ULONG SmallestOutput(ULONG escape) {
  if (escape == kEscapeJobSettings) return qv::config::kJobSettingsRecordSize;
  if (escape == kEscapeImageableArea) return kImageableAreaBytes;
  return 0;
}

}  // namespace

#ifndef LLVMFuzzerTestOneInput
// As in the plugin_device target: the module frees with its own operators strings that the
// platform library made with the global operator new; under AddressSanitizer that pairing is
// reported as a mismatch although both sides use one heap. Every other check stays on. (A test
// binary that runs the seeds sets this itself.)
extern "C" const char* qv_asan_options() { return "alloc_dealloc_mismatch=0"; }
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::testing::LoadedSampleMachine& plugin = Plugin();
  qv::machine::UseMachine(plugin.machine);
  Reader reader{data, size};
  const std::uint32_t state = reader.Take(1);

  qv::testing::FakeDevice device;
  device.OpenPrinter(plugin.printer);
  qv::testing::TestCoreDriver core(*plugin.module);
  if (core.EnableDevice(device) != S_OK) abort();
  OEMPDev* pdev = qv::testing::TestCoreDriver::Record(device);
  const PFN_DrvEscape escapeHook = EscapeHookOf(core.hooks);
  if (pdev == nullptr || pdev->pDM == nullptr || escapeHook == nullptr) abort();
  pdev->bPassthrough = (state & 1) != 0;
  if (state & 2) pdev->pDM->booklet = 1;
  if (state & 4) pdev->pDM->pagesPerSheet = 2;
  if (state & 8) pdev->pDM->manualDuplex = 1;

  SURFOBJ surface{};
  surface.dhpdev = &device.devobj;
  for (int n = 0; n < kMostEscapes && reader.size > 0; ++n) {
    const std::uint32_t pick = reader.Take(1);
    const ULONG escape = pick < 0xF0 ? kEscapes[pick % std::size(kEscapes)] : reader.Take(4);
    ULONG inputSize = reader.Take(2);
    const ULONG outputSize = reader.Take(2);
    inputSize = static_cast<ULONG>(std::min<std::size_t>(inputSize, reader.size));

    std::unique_ptr<BYTE[]> input(inputSize > 0 ? new BYTE[inputSize] : nullptr);
    if (inputSize > 0) std::memcpy(input.get(), reader.data, inputSize);
    reader.data += inputSize;
    reader.size -= inputSize;
    std::unique_ptr<BYTE[]> output(outputSize > 0 ? new BYTE[outputSize] : nullptr);
    if (outputSize > 0) std::memset(output.get(), kUntouched, outputSize);

    qv::testing::RecordedCoreCalls().clear();
    const ULONG answer = escapeHook(&surface, escape, inputSize, input.get(), outputSize, output.get());
    const auto& calls = qv::testing::RecordedCoreCalls();

    if (!IsPluginEscape(escape)) {
      const std::vector<ULONG_PTR> sent = {reinterpret_cast<ULONG_PTR>(&surface), escape, inputSize,
                                           reinterpret_cast<ULONG_PTR>(input.get()), outputSize,
                                           reinterpret_cast<ULONG_PTR>(output.get())};
      if (answer != qv::testing::kCoreAnswer || calls.size() != 1 || calls[0].index != INDEX_DrvEscape ||
          calls[0].args != sent) {
        abort();
      }
    }
    if (escape == QUERYESCSUPPORT && inputSize < sizeof(DWORD) && (answer != 1 || !calls.empty())) abort();
    if (outputSize < SmallestOutput(escape) &&
        std::any_of(output.get(), output.get() + outputSize, [](BYTE b) { return b != kUntouched; })) {
      abort();
    }
  }
  qv::testing::RecordedCoreCalls().clear();
  core.DisableDevice(device);
  return 0;
}
