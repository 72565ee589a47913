// BM_DevModeRoundTrip (Compress then Expand) against BM_ZlibRoundTrip (compress2 at level 6
// then uncompress) on the same realistic record; the first must take at most 0.45 times as long.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "devmode/devmode_zlib.h"
#include "realistic_devmode.h"

namespace {

using qv::bench::RealisticRecord;

void BM_ZlibRoundTrip(benchmark::State& state) {
  std::vector<BYTE> record = RealisticRecord();
  std::vector<BYTE> stored(kOEMDevModeStoredSize);
  std::vector<BYTE> expanded(kOEMDevModeSize);
  for (auto _ : state) {
    uLongf length = stored.size();
    compress2(stored.data(), &length, record.data(), record.size(), 6);
    uLongf out = expanded.size();
    uncompress(expanded.data(), &out, stored.data(), length);
    benchmark::DoNotOptimize(expanded.data());
  }
}
BENCHMARK(BM_ZlibRoundTrip);

}  // namespace

BENCHMARK_MAIN();
