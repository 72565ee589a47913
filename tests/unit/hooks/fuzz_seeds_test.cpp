// The seed corpora of the png_source and escape_dispatch fuzz targets, run as ordinary tests
// (the targets' entry points are renamed for this binary).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int FuzzPngSource(const std::uint8_t* data, std::size_t size);
extern "C" int FuzzEscapeDispatch(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

int RunSeeds(const char* corpus, int (*target)(const std::uint8_t*, std::size_t)) {
  int seeds = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(QV_FUZZ_CORPUS_DIR) / corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> seed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(target(seed.data(), seed.size()), 0);
    ++seeds;
  }
  return seeds;
}

TEST(FuzzSeeds, EveryPngSourceSeedRunsThroughTheTarget) { EXPECT_GT(RunSeeds("png_source", FuzzPngSource), 0); }

TEST(FuzzSeeds, EveryEscapeDispatchSeedRunsThroughTheTarget) {
  EXPECT_GT(RunSeeds("escape_dispatch", FuzzEscapeDispatch), 0);
}

}  // namespace
