// BM_DecodePngSource (a 2000 x 1500 RGB PNG through the plug-in module's DrvCopyBits hook to the
// substitute bitmap the core driver receives) beside BM_LibpngDecode (the same file decoded by
// libpng alone into one buffer, no transformations). The hook path may take at most 1.3 times
// as long. BM_IsAcceptablePng (the passthrough check on the same file) may take at most 0.01
// times BM_LibpngDecode: it reads the header only.
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hooks/png_source.h"
#include "platform/ddk/hooked_calls.h"
#include "platform/machine/current.h"
#include "platform/machine/machine.h"
#include "support/fake_core_driver.h"
#include "support/png_maker.h"
#include "support/test_core_driver.h"

namespace {

constexpr std::uint32_t kWidth = 2000;
constexpr std::uint32_t kHeight = 1500;

const std::vector<std::uint8_t>& BenchPng() {
  static const std::vector<std::uint8_t> file = qv::testing::MakePng(qv::testing::PhotoLikeRgb(kWidth, kHeight));
  return file;
}

struct MemoryReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

void ReadMemory(png_structp png, png_bytep out, size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (length > reader->size - reader->at) png_error(png, "short");
  std::memcpy(out, reader->data + reader->at, length);
  reader->at += length;
}

// libpng alone: the file into one buffer of its own RGB lines.
bool LibpngDecode(const std::vector<std::uint8_t>& file, std::vector<png_byte>& pixels, std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemoryReader reader{file.data(), file.size(), 0};
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, ReadMemory);
  png_read_info(png, info);
  png_read_update_info(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  pixels.resize(rowBytes * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * rowBytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

void BM_LibpngDecode(benchmark::State& state) {
  const auto& file = BenchPng();
  for (auto _ : state) {
    std::vector<png_byte> pixels;  // allocated in each round, as the hook allocates its bitmap
    std::vector<png_bytep> rows;
    if (!LibpngDecode(file, pixels, rows)) {
      state.SkipWithError("libpng refused the file");
      break;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_LibpngDecode)->Unit(benchmark::kMillisecond);

// A machine in a temporary folder with the sample printer, bound for the whole run.
struct BenchMachine {
  BenchMachine() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvbench-png-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    machine = qv::machine::Machine::Create(root);
    printer = qv::testing::InstallSamplePrinter(*machine);
    qv::machine::UseMachine(machine);
  }
  ~BenchMachine() {
    qv::machine::UseMachine(nullptr);
    machine.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
  std::shared_ptr<qv::machine::Machine> machine;
  std::u16string printer;
};

void BM_DecodePngSource(benchmark::State& state) {
  BenchMachine machine;
  qv::testing::PluginModule module(QV_PLUGIN_MODULE);
  if (!module.Loaded()) {
    state.SkipWithError("the module cannot be loaded");
    return;
  }
  auto core = std::make_unique<qv::testing::TestCoreDriver>(module);
  qv::testing::FakeDevice device;
  if (!device.OpenPrinter(machine.printer) || core->EnableDevice(device) != S_OK) {
    state.SkipWithError("the device cannot be enabled");
    return;
  }
  const auto& file = BenchPng();
  SURFOBJ source{};
  source.iBitmapFormat = BMF_PNG;
  source.pvBits = const_cast<std::uint8_t*>(file.data());
  source.cjBits = static_cast<ULONG>(file.size());
  source.sizlBitmap = {static_cast<LONG>(kWidth), static_cast<LONG>(kHeight)};
  SURFOBJ target{};
  target.dhpdev = &device.devobj;
  RECTL rect{0, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kHeight)};
  POINTL origin{0, 0};
  auto copyBits = FromPFN<PFN_DrvCopyBits>(core->hooks.pdrvfn[5].pfn);
  bool substituted = true;
  for (auto _ : state) {
    qv::testing::RecordedCoreCalls().clear();
    copyBits(&target, &source, nullptr, nullptr, &rect, &origin);
    substituted = substituted && qv::testing::RecordedCoreCalls().size() == 1 &&
                  qv::testing::RecordedCoreCalls()[0].args[1] != reinterpret_cast<ULONG_PTR>(&source);
  }
  if (!substituted) state.SkipWithError("the core driver did not receive a decoded bitmap");
  core->DisableDevice(device);
  core.reset();
}
BENCHMARK(BM_DecodePngSource)->Unit(benchmark::kMillisecond);

void BM_IsAcceptablePng(benchmark::State& state) {
  const auto& file = BenchPng();
  for (auto _ : state) {
    benchmark::DoNotOptimize(qv::hooks::IsAcceptablePng(file.data(), static_cast<ULONG>(file.size())));
  }
}
BENCHMARK(BM_IsAcceptablePng)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
