// The seed corpora of the devmode_merge and upgrade_list fuzz targets, run as ordinary tests
// (the targets' entry points are renamed for this binary).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int FuzzDevModeMerge(const std::uint8_t* data, std::size_t size);
extern "C" int FuzzUpgradeList(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

int RunSeeds(const fs::path& dir, int (*target)(const std::uint8_t*, std::size_t)) {
  int seeds = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> seed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    target(seed.data(), seed.size());
    ++seeds;
  }
  return seeds;
}

TEST(FuzzSeeds, EveryMergeSeedRunsThroughTheTarget) {
  EXPECT_GT(RunSeeds(fs::path(QV_FUZZ_CORPUS_DIR) / "devmode_merge", FuzzDevModeMerge), 0);
}

TEST(FuzzSeeds, EveryUpgradeListSeedRunsThroughTheTarget) {
  EXPECT_GT(RunSeeds(fs::path(QV_FUZZ_CORPUS_DIR) / "upgrade_list", FuzzUpgradeList), 0);
}

}  // namespace
