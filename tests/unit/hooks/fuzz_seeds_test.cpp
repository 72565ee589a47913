// The seed corpus of the png_source fuzz target, run as an ordinary test (the target's entry
// point is renamed for this binary).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int FuzzPngSource(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

TEST(FuzzSeeds, EveryPngSourceSeedRunsThroughTheTarget) {
  int seeds = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(QV_FUZZ_CORPUS_DIR) / "png_source")) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> seed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(FuzzPngSource(seed.data(), seed.size()), 0);
    ++seeds;
  }
  EXPECT_GT(seeds, 0);
}

}  // namespace
