// The image-transfer hooks and the device-support query through the plug-in module, as the
// core driver calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/ddk/hooked_calls.h"
#include "platform/gdi/engine.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "support/png_maker.h"
#include "support/temp_machine.h"
#include "support/test_core_driver.h"

// The module frees, with its own operators, strings that the platform library made with the
// global operator new; under AddressSanitizer that pairing is reported as a mismatch although
// both sides use one heap (as in the frame tests). Every other check stays on.
extern "C" const char* qv_asan_options() { return "alloc_dealloc_mismatch=0"; }

namespace qv::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the core driver's stand-in saw of its source surface during the call.
struct SeenSource {
  SURFOBJ* pso = nullptr;
  HSURF hsurf = nullptr;
  ULONG format = 0;
  SIZEL size{};
  std::vector<Bytes> lines;  // top-down, 3 bytes a pixel, for 24-bit sources
};

class ImageHooksTest : public MachineTest {
 protected:
  ImageHooksTest() : printer_(InstallSamplePrinter(*machine_)), module_(QV_PLUGIN_MODULE), core_(module_) {
    device_.OpenPrinter(printer_);
    surfaces_ = qv::gdi::LiveSurfaceCount();
  }
  ~ImageHooksTest() override {
    CoreCallObserver() = nullptr;
    core_.DisableDevice(device_);
  }
  void SetUp() override {
    ASSERT_TRUE(module_.Loaded());
    ASSERT_EQ(core_.EnableDevice(device_), S_OK);
    deviceSurface_.dhpdev = &device_.devobj;
    deviceSurface_.iType = STYPE_DEVICE;
    RecordedCoreCalls().clear();
    // The source is the second argument of every image-transfer call.
    CoreCallObserver() = [this](const CoreCall& call) {
      SeenSource s;
      s.pso = reinterpret_cast<SURFOBJ*>(call.args.at(1));
      if (s.pso != nullptr) {
        s.hsurf = s.pso->hsurf;
        s.format = s.pso->iBitmapFormat;
        s.size = s.pso->sizlBitmap;
        for (LONG y = 0; s.format == BMF_24BPP && y < s.size.cy; ++y) {
          const BYTE* line = static_cast<const BYTE*>(s.pso->pvScan0) + static_cast<std::ptrdiff_t>(y) * s.pso->lDelta;
          s.lines.emplace_back(line, line + 3 * s.size.cx);
        }
      }
      seen_.push_back(s);
    };
  }

  SURFOBJ PngSource(const Bytes& file, SIZEL declared) {
    SURFOBJ so{};
    so.iBitmapFormat = BMF_PNG;
    so.pvBits = const_cast<std::uint8_t*>(file.data());
    so.cjBits = static_cast<ULONG>(file.size());
    so.sizlBitmap = declared;
    return so;
  }

  // The four image-transfer hooks with `src` as source and the device as destination.
  std::vector<BOOL> TransferAll(SURFOBJ* src) {
    const auto& table = core_.hooks.pdrvfn;
    SURFOBJ* dst = &deviceSurface_;
    RECTL rect{0, 0, 10, 10};
    POINTL origin{0, 0};
    return {
        FromPFN<PFN_DrvCopyBits>(table[5].pfn)(dst, src, nullptr, nullptr, &rect, &origin),
        FromPFN<PFN_DrvBitBlt>(table[6].pfn)(dst, src, nullptr, nullptr, nullptr, &rect, &origin, nullptr, nullptr,
                                             nullptr, 0xCCCC),
        FromPFN<PFN_DrvStretchBlt>(table[7].pfn)(dst, src, nullptr, nullptr, nullptr, nullptr, nullptr, &rect, &rect,
                                                 nullptr, COLORONCOLOR),
        FromPFN<PFN_DrvStretchBltROP>(table[8].pfn)(dst, src, nullptr, nullptr, nullptr, nullptr, nullptr, &rect,
                                                    &rect, nullptr, COLORONCOLOR, nullptr, 0xCCCC),
    };
  }

  BOOL Query(SURFOBJ* pso, ULONG type) {
    return FromPFN<PFN_DrvQueryDeviceSupport>(core_.hooks.pdrvfn[9].pfn)(pso, nullptr, nullptr, type, 0, nullptr, 0,
                                                                          nullptr);
  }

  std::u16string printer_;
  PluginModule module_;
  TestCoreDriver core_;
  FakeDevice device_;
  SURFOBJ deviceSurface_{};
  std::vector<SeenSource> seen_;
  std::size_t surfaces_ = 0;
};

const std::vector<BOOL> kFourAnswers(4, static_cast<BOOL>(kCoreAnswer));

TEST_F(ImageHooksTest, APngSourceReachesTheCoreDriverDecodedAndStretchedToItsDeclaredSize) {
  // 2 x 1: red, blue; declared 4 x 2.
  const Bytes file = MakePng({.width = 2, .height = 1, .color = PngColor::Rgb, .samples = {0xFF, 0, 0, 0, 0, 0xFF}});
  SURFOBJ src = PngSource(file, {4, 2});
  EXPECT_EQ(TransferAll(&src), kFourAnswers);
  const Bytes line = {0, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0};
  ASSERT_EQ(seen_.size(), 4u);
  for (const SeenSource& s : seen_) {
    EXPECT_NE(s.pso, &src);
    EXPECT_EQ(s.format, BMF_24BPP);
    EXPECT_EQ(s.size.cx, 4);
    EXPECT_EQ(s.size.cy, 2);
    EXPECT_EQ(s.lines, (std::vector<Bytes>{line, line}));
  }
  // Every other argument is passed on as it came.
  EXPECT_EQ(RecordedCoreCalls()[1].args[10], 0xCCCCu);
  // Each call released its substitute after the core call.
  EXPECT_EQ(qv::gdi::LiveSurfaceCount(), surfaces_);
  EXPECT_EQ(EngLockSurface(seen_[0].hsurf), nullptr);
}

TEST_F(ImageHooksTest, OtherSourcesAndUndecodablePngsReachTheCoreDriverUntouched) {
  Bytes rgba = MakePng({.width = 1, .height = 1, .color = PngColor::Rgba, .samples = {1, 2, 3, 4}});
  SURFOBJ pngAlpha = PngSource(rgba, {1, 1});
  SURFOBJ bitmap{};
  bitmap.iBitmapFormat = BMF_24BPP;
  SURFOBJ jpeg = pngAlpha;
  jpeg.iBitmapFormat = BMF_JPEG;
  for (SURFOBJ* src : {&pngAlpha, &bitmap, &jpeg, static_cast<SURFOBJ*>(nullptr)}) {
    seen_.clear();
    EXPECT_EQ(TransferAll(src), kFourAnswers);
    ASSERT_EQ(seen_.size(), 4u);
    for (const SeenSource& s : seen_) EXPECT_EQ(s.pso, src);
  }
  // A device without its private devmode: the core driver is called directly.
  const Bytes rgb = MakePng({.width = 1, .height = 1, .color = PngColor::Rgb, .samples = {1, 2, 3}});
  SURFOBJ png = PngSource(rgb, {1, 1});
  OEMPDev* pdev = TestCoreDriver::Record(device_);
  OEMDevMode* dm = pdev->pDM;
  pdev->pDM = nullptr;
  seen_.clear();
  EXPECT_EQ(TransferAll(&png), kFourAnswers);
  pdev->pDM = dm;
  for (const SeenSource& s : seen_) EXPECT_EQ(s.pso, &png);
  EXPECT_EQ(qv::gdi::LiveSurfaceCount(), surfaces_);
}

TEST_F(ImageHooksTest, WithoutADeviceTheHooksFailWithoutCallingTheCoreDriver) {
  const Bytes rgb = MakePng({.width = 1, .height = 1, .color = PngColor::Rgb, .samples = {1, 2, 3}});
  SURFOBJ src = PngSource(rgb, {1, 1});
  OEMPDev* pdev = TestCoreDriver::Record(device_);
  for (HANDLE device : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    deviceSurface_.dhpdev = device;
    SetLastError(0);
    EXPECT_EQ(TransferAll(&src), std::vector<BOOL>(4, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  }
  deviceSurface_.dhpdev = &device_.devobj;
  device_.devobj.pdevOEM = nullptr;
  EXPECT_EQ(TransferAll(&src), std::vector<BOOL>(4, FALSE));
  device_.devobj.pdevOEM = pdev;
  EXPECT_TRUE(RecordedCoreCalls().empty());
}

TEST_F(ImageHooksTest, TheDeviceSupportQueryAcceptsOnlyPngsWithoutAlpha) {
  const Bytes rgb = MakePng({.width = 1, .height = 1, .color = PngColor::Rgb, .samples = {1, 2, 3}});
  const Bytes rgba = MakePng({.width = 1, .height = 1, .color = PngColor::Rgba, .samples = {1, 2, 3, 4}});
  SURFOBJ good = PngSource(rgb, {1, 1});
  SURFOBJ alpha = PngSource(rgba, {1, 1});
  SURFOBJ empty{};
  EXPECT_EQ(Query(&good, QDS_CHECKPNGFORMAT), TRUE);
  EXPECT_EQ(Query(&good, QDS_CHECKPNGFORMAT | 0x10), TRUE);
  EXPECT_EQ(Query(&good, QDS_CHECKJPEGFORMAT), FALSE);
  EXPECT_EQ(Query(&good, 2), FALSE);
  EXPECT_EQ(Query(&alpha, QDS_CHECKPNGFORMAT), FALSE);
  EXPECT_EQ(Query(&empty, QDS_CHECKPNGFORMAT), FALSE);
  EXPECT_EQ(Query(nullptr, QDS_CHECKPNGFORMAT), FALSE);
  EXPECT_TRUE(RecordedCoreCalls().empty());
}

}  // namespace
}  // namespace qv::testing
