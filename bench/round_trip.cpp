// BM_DevModeRoundTrip: one Compress then Expand of the realistic record, as the core driver's
// buffer receives it. It is the yardstick of every device-mode benchmark program: each links
// this file, so its other figures are read as ratios to this one from the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "devmode/devmode_zlib.h"
#include "realistic_devmode.h"

namespace {

void BM_DevModeRoundTrip(benchmark::State& state) {
  std::vector<BYTE> record = qv::bench::RealisticRecord();
  std::vector<BYTE> stored(kOEMDevModeStoredSize);
  for (auto _ : state) {
    DevModeZLIB zlib;
    BYTE* s = zlib.Compress(record.data());
    std::memcpy(stored.data(), s, stored.size());
    benchmark::DoNotOptimize(zlib.Expand(stored.data()));
  }
}
BENCHMARK(BM_DevModeRoundTrip);

}  // namespace
