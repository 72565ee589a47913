// The seeds of the device fuzz targets run as ordinary tests.
#define QV_FUZZ_SEEDS_AS_TESTS 1
#include "../../../fuzz/device_port_name_fuzz.cpp"
#include "../../../fuzz/device_store_value_fuzz.cpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<std::vector<std::uint8_t>> Seeds(const char* corpus) {
  const char* root = std::getenv("QV_TEST_SOURCE_DIR");
  std::vector<std::vector<std::uint8_t>> seeds;
  if (!root) return seeds;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(root) / "fuzz/corpus" / corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
}

TEST(FuzzSeeds, PortNames) {
  auto seeds = Seeds("device_port_name");
  ASSERT_FALSE(seeds.empty());
  for (const auto& seed : seeds) EXPECT_EQ(FuzzPortName(seed.data(), seed.size()), 0);
}

TEST(FuzzSeeds, StoreValue) {
  auto seeds = Seeds("device_store_value");
  ASSERT_FALSE(seeds.empty());
  for (const auto& seed : seeds) EXPECT_EQ(FuzzStoreValue(seed.data(), seed.size()), 0);
}

}  // namespace
