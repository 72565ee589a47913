// The seeds of the device fuzz targets run as ordinary tests.
#define QV_FUZZ_SEEDS_AS_TESTS 1
#include "../../../fuzz/device_port_name_fuzz.cpp"
#include "../../../fuzz/device_store_value_fuzz.cpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// The seeds of a corpus by file name.
std::map<std::string, std::vector<std::uint8_t>> Seeds(const char* corpus) {
  const char* root = std::getenv("QV_TEST_SOURCE_DIR");
  std::map<std::string, std::vector<std::uint8_t>> seeds;
  if (!root) return seeds;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(root) / "fuzz/corpus" / corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds[entry.path().filename().string()] =
        std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
}

// What ParsePortName makes of each seed; a seed without a row fails, so every new seed states
// its outcome.
struct PortSeed {
  bool answer;
  int type;
  std::u16string address;
  int portNumber;
};
const std::map<std::string, PortSeed> kPortSeeds = {
    {"client", {true, 7, u"client:2:LPT1", 0}},
    {"clienthash", {true, 7, u"CLIENT#\\PC\\Laser", 0}},
    {"com", {true, 9, u"", 0}},
    {"dot4", {true, 4, u"DOT4_001", 1}},
    {"host_port", {true, 0, u"printer01", 9101}},
    {"hst", {true, 0, u"printer01", 9100}},
    {"hst_empty", {false, 12, u"", 0}},
    {"ip", {true, 1, u"10.1.2.3", 9100}},
    {"ip_empty", {false, 12, u"", 0}},
    {"ipp", {true, 13, u"10.0.0.5", 9100}},
    {"ipp_noslashes", {true, 0, u"x/.ipp//y", 9100}},  // no host: read as host[:port]
    {"port_only", {false, 12, u"", 0}},
    {"raw", {true, 1, u"10.1.2.3", 9100}},
    {"raw_empty", {false, 12, u"", 0}},
    {"ts", {true, 8, u"TS005", 5}},
    {"unc", {true, 3, u"\\\\SERVER\\Laser", 0}},
    {"usb", {true, 5, u"USB003", 3}},
    {"wsd", {true, 11, u"WSD-1234", 0}},
};

TEST(FuzzSeeds, PortNames) {
  auto seeds = Seeds("device_port_name");
  ASSERT_FALSE(seeds.empty());
  EXPECT_EQ(seeds.size(), kPortSeeds.size()) << "a row without its seed";
  for (const auto& [file, seed] : seeds) {
    EXPECT_EQ(FuzzPortName(seed.data(), seed.size()), 0);
    const auto expected = kPortSeeds.find(file);
    ASSERT_NE(expected, kPortSeeds.end()) << "no expected outcome for the seed " << file;
    qv::device::PrinterPort port(FuzzPortNameText(seed.data(), seed.size()).c_str());
    EXPECT_EQ(port.ParsePortName(false), expected->second.answer) << file;
    EXPECT_EQ(port.Type(), expected->second.type) << file;
    EXPECT_EQ(port.Address(), expected->second.address) << file;
    EXPECT_EQ(port.PortNumber(), expected->second.portNumber) << file;
  }
}

TEST(FuzzSeeds, StoreValue) {
  auto seeds = Seeds("device_store_value");
  ASSERT_FALSE(seeds.empty());
  for (const auto& [file, seed] : seeds) EXPECT_EQ(FuzzStoreValue(seed.data(), seed.size()), 0) << file;
}

}  // namespace
