// The seed corpus of the job_storage_escape fuzz target, run as an ordinary test (the target's
// entry point is renamed for this binary).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int FuzzJobStorageEscape(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

TEST(FuzzSeeds, EveryJobStorageEscapeSeedRunsThroughTheTarget) {
  int seeds = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(QV_FUZZ_CORPUS_DIR) / "job_storage_escape")) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> seed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(FuzzJobStorageEscape(seed.data(), seed.size()), 0);
    ++seeds;
  }
  EXPECT_GT(seeds, 0);
}

}  // namespace
