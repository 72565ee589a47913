// BM_DevModeRoundTrip (Compress then Expand) against BM_ZlibRoundTrip (compress2 at level 6
// then uncompress) on the same realistic record; the first must take at most 0.45 times as long.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "devmode/defaults.h"
#include "devmode/devmode_zlib.h"
#include "devmode/text_copy.h"

namespace {

using qv::devmode::PutText;

// Defaults for portrait A4 colour, a watermark, user names and a few page rules.
std::vector<BYTE> RealisticRecord() {
  std::vector<BYTE> bytes(kOEMDevModeSize, 0);
  auto* r = reinterpret_cast<OEMDevMode*>(bytes.data());
  DEVMODEW pub{};
  pub.dmOrientation = DMORIENT_PORTRAIT;
  pub.dmPaperSize = DMPAPER_A4;
  pub.dmPaperLength = 2970;
  pub.dmPaperWidth = 2100;
  pub.dmColor = DMCOLOR_COLOR;
  pub.dmDuplex = DMDUP_SIMPLEX;
  pub.dmDefaultSource = DMBIN_AUTO;
  pub.dmMediaType = DMMEDIA_STANDARD;
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.pPublicDMIn = &pub;
  Defaults(&param, r);
  PutText<WCHAR>(r->wmName, 256, u"Confidential");
  PutText<WCHAR>(r->wmText, 256, u"CONFIDENTIAL - Internal use only");
  PutText<WCHAR>(r->wmFontName, 256, u"Helvetica-Bold");
  r->wmEnabled = 1;
  r->wmAngle = 45;
  PutText<WCHAR>(r->storeUserName, 257, u"ALICE.MUELLER");
  PutText<WCHAR>(r->separatorUserName, 256, u"alice.mueller");
  PutText<WCHAR>(r->userName, 256, u"alice.mueller");
  PutText<WCHAR>(r->userDomain, 256, u"CORP");
  PutText<WCHAR>(r->appPath, 261, u"C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE");
  PutText<WCHAR>(r->appDescription, 32, u"Microsoft Word");
  PutText<char>(r->appFileName, 16, "WINWORD.EXE");
  const char16_t* rules[] = {u"Cover: thick paper from tray 2", u"Chapter pages: yellow", u"Back cover"};
  for (int i = 0; i < 3; ++i) {
    PutText<WCHAR>(r->pageRules[i].ruleText, 50, rules[i]);
    r->pageRules[i].ruleInUse = 1;
    r->pageRules[i].ruleSource = 260 + i;
    r->pageRules[i].ruleMedia = 1 + i;
  }
  return bytes;
}

void BM_DevModeRoundTrip(benchmark::State& state) {
  std::vector<BYTE> record = RealisticRecord();
  std::vector<BYTE> stored(kOEMDevModeStoredSize);
  for (auto _ : state) {
    DevModeZLIB zlib;
    BYTE* s = zlib.Compress(record.data());
    std::memcpy(stored.data(), s, stored.size());  // as the core driver's buffer receives it
    BYTE* e = zlib.Expand(stored.data());
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_DevModeRoundTrip);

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
