// The seed corpus of the devmode_expand fuzz target, run as ordinary tests.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "devmode_tool/devmode_commands.h"
#include "devmode/devmode_zlib.h"
#include "devmode_tool/public_devmode_json.h"
#include "older_record_writer.h"
#include "record_access.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<BYTE> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DevModeExpandSeeds, EverySeedExpandsAndRunsThroughTheTarget) {
  int seeds = 0;
  for (const auto& entry : fs::directory_iterator(QV_DEVMODE_SEED_DIR)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::vector<BYTE> seed = ReadFile(entry.path());
    ASSERT_EQ(seed.size(), kOEMDevModeStoredSize);
    DevModeZLIB zlib;
    BOOL ok = FALSE;
    EXPECT_TRUE(zlib.Expand(seed.data(), &ok));
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
    ++seeds;
  }
  EXPECT_GT(seeds, 0);
}

// Writes the seeds: a default stored form and a stored record of each older layout.
// Run with --gtest_also_run_disabled_tests when the layouts change.
TEST(DevModeExpandSeeds, DISABLED_WriteSeeds) {
  const std::vector<BYTE> stored = qv::devmode::DefaultDevMode(qv::devmode::DefaultPublicDevMode());
  std::ofstream(fs::path(QV_DEVMODE_SEED_DIR) / "default_stored.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
  const auto defaults = qv::devmode::LoadDevMode(stored).expanded;
  for (DWORD version : qv::testing::kOlderVersions) {
    const auto older = qv::testing::WriteOlderRecord(*reinterpret_cast<const OEMDevMode*>(defaults.data()), version);
    std::vector<BYTE> out(kOEMDevModeStoredSize, 0);
    uLongf length = kStoredStreamLimit;
    ASSERT_EQ(compress2(out.data() + 12, &length, older.data(), older.size(), 6), Z_OK);
    qv::testing::WriteAt<DWORD>(out.data(), 0, kOEMDevModeStoredSize);
    qv::testing::WriteAt<DWORD>(out.data(), 4, kOEMDevModeStoredSignature);
    qv::testing::WriteAt<DWORD>(out.data(), 8, version);
    char name[32];
    std::snprintf(name, sizeof name, "layout_%08x.bin", version);
    std::ofstream(fs::path(QV_DEVMODE_SEED_DIR) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  }
}

}  // namespace
